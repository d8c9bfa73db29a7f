// The reply channel of a command call and the desktop layer's own rejection texts.
#include "commands/invoke.h"

namespace tav::commands {

// Sends each call's answer at most once by taking the sender out of send_ before using it, so a
// second resolve or reject does nothing. A responder destroyed or assigned over while it still
// holds its sender rejects with kNoAnswer; a moved-from one stays silent.
Responder& Responder::operator=(Responder&& o) noexcept {
  if (this != &o) {
    if (send_) send_(false, kNoAnswer);
    send_ = std::exchange(o.send_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (send_) send_(false, kNoAnswer);
}

void Responder::resolve(std::string json_text) {
  if (auto send = std::exchange(send_, nullptr)) send(true, std::move(json_text));
}

void Responder::reject(std::string error) {
  if (auto send = std::exchange(send_, nullptr)) send(false, std::move(error));
}

void Responder::answer(const Result<std::string>& result) {
  if (result) {
    resolve(result.value());
  } else {
    reject(result.error().message());
  }
}

std::string not_found_text(const std::string& command) {
  return "command " + command + " not found";
}

}  // namespace tav::commands
