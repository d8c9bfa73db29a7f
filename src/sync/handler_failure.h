// How a sync handler fails: the reason printed once on standard error where it is decided, and
// answered to the caller as the handler's error, with what the client is told of it.
#pragma once

#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/result.h"

namespace tav::sync {

// What the client learns of a handler that gave up. A client that is not told (Silent) gets the
// route's default reply for a rejection; the other two carry the reason, so that a sync client
// never takes a failed export or confirmation for an empty queue or a done one.
enum class FailureReply {
  Silent,
  BadRequest,   // the request itself is at fault; sending it again fails again
  ServerError,  // the database could not do what the request needs; it may be retried as it is
};

// A failure that the client is told of, with its reply.
struct ToldFailure {
  Error error;
  FailureReply reply;
};

// A handler's result: the reply record, or the failure with what the client is told of it.
template <class T>
class SyncResult : public Result<T> {
 public:
  SyncResult(T value) : Result<T>(std::move(value)) {}      // NOLINT: implicit by design
  SyncResult(Error error) : Result<T>(std::move(error)) {}  // NOLINT
  SyncResult(ToldFailure f) : Result<T>(std::move(f.error)), reply_(f.reply) {}  // NOLINT

  FailureReply failure_reply() const { return reply_; }

 private:
  FailureReply reply_ = FailureReply::Silent;
};

inline Error handler_failure(std::string reason) {
  console::err("❌ " + reason + "\n");
  return Error(std::move(reason));
}

// As handler_failure, and the client is told the reason.
inline ToldFailure told_failure(FailureReply reply, std::string reason) {
  return ToldFailure{handler_failure(std::move(reason)), reply};
}

}  // namespace tav::sync
