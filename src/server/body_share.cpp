// The share of the picture budget that a counted request body takes as it is read.
#include "server/body_share.h"

#include <algorithm>
#include <memory>

#include "pictures/picture_download.h"
#include "server/growing_body.h"

namespace tav::server {

bool BodyShare::has_room(const std::string& body, size_t incoming,
                         const boost::optional<std::uint64_t>& announced) {
  if (budget_ == nullptr) return true;
  // What the body's string takes once the incoming bytes are in it (their chunk framing
  // included, so never less).
  const size_t capacity = GrowingBody::capacity_after(body, incoming, announced);
  if (capacity <= kUncountedBodyBytes) return true;
  const std::uint64_t whole = std::max<std::uint64_t>(capacity, announced.value_or(0));
  const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(whole, SIZE_MAX / 2) * 2);
  if (wanted <= share_.bytes()) return true;
  short_of_ = wanted - share_.bytes();
  return share_.grow_now(short_of_);
}

void BodyShare::wait_for_room(const RunBlocking& run_blocking,
                              std::function<void(Result<void>)> done) {
  auto room = std::make_shared<Result<void>>(success());
  // As long as a picture's download may take: the wait is the budget's, not the client's.
  run_blocking(
      [this, room] {
        *room = share_.grow(short_of_,
                            pictures::DecodeBudget::Clock::now() + pictures::kPictureTimeLimit,
                            pictures::DecodeBudget::Waiting::Holding);
      },
      [room, done = std::move(done)] { done(std::move(*room)); });
}

}  // namespace tav::server
