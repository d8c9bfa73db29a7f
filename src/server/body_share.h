// What a request body that its route counts holds of the picture budget while its connection
// reads it.
#pragma once

#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pictures/decode_budget.h"
#include "platform/result.h"
#include "server/services.h"

namespace tav::server {

// Bodies up to this size are never counted: a ticket without pictures is a few kilobytes.
inline constexpr size_t kUncountedBodyBytes = size_t{1} << 20;

// Nothing while the body stays small. Past that, the body and the copy of its texts that
// decoding it makes beside it, for the whole announced length at once: bodies that each held a
// part while they waited for the rest could wait on each other until none could go on. The
// share then goes to the route with the body, whose decoded copy it covers.
class BodyShare {
 public:
  BodyShare() = default;
  // `budget` null: the route's bodies are not counted.
  explicit BodyShare(pictures::DecodeBudget* budget)
      : budget_(budget), share_(budget != nullptr ? budget->share() : Share()) {}

  // Whether `incoming` more bytes may go into `body` now; the share grows at once when that
  // needs no wait.
  bool has_room(const std::string& body, size_t incoming,
                const boost::optional<std::uint64_t>& announced);
  // Waits on the pool for the room that has_room lacked, holding what the share holds, as the
  // body so far stays in memory; then hands `done` the outcome, on any thread. The share's owner
  // reads nothing meanwhile, and `done` keeps it alive.
  void wait_for_room(const RunBlocking& run_blocking, std::function<void(Result<void>)> done);
  // The share, for the route; this one holds nothing after.
  pictures::DecodeBudget::Share take() { return std::move(share_); }

 private:
  using Share = pictures::DecodeBudget::Share;
  pictures::DecodeBudget* budget_ = nullptr;
  Share share_;
  size_t short_of_ = 0;  // what has_room found no room for
};

}  // namespace tav::server
