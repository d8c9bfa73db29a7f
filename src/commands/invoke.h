// One command call as the desktop layer hands it to the command handler: name, arguments,
// the reply channel that answers exactly once, the managed state and the running application.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

#include "commands/app_handle.h"
#include "json/writer.h"
#include "platform/result.h"

namespace tav::commands {

// Answers a call exactly once. Move-only; a responder dropped without an answer rejects the
// call, so a page never waits forever on a handler that forgot to answer.
class Responder {
 public:
  // `ok` true: `text` is the JSON text of the success value; false: the rejection text. May be
  // called from any thread.
  using Send = std::function<void(bool ok, std::string text)>;

  explicit Responder(Send send) : send_(std::move(send)) {}
  Responder(Responder&& o) noexcept : send_(std::exchange(o.send_, nullptr)) {}
  Responder& operator=(Responder&& o) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(std::string json_text);
  void reject(std::string error);
  // A command's result: its value as the success value, its outermost message as rejection.
  void answer(const Result<std::string>& result);
  bool answered() const { return !send_; }

 private:
  Send send_;
};

inline constexpr const char* kNoAnswer = "the command ended without an answer";

// The application's managed state, one value per type.
class ManagedState {
 public:
  template <class T>
  void put(T value) {
    values_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }
  template <class T>
  const T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<const T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// Runs a task on the desktop layer's own pool for background commands.
using Spawn = std::function<void(std::function<void()>)>;

struct Invoke {
  std::string command;
  json::Value args;  // the page's argument object (an empty object when it sent none)
  Responder reply;
  std::shared_ptr<const ManagedState> state;
  std::shared_ptr<AppHandle> app;
  Spawn spawn;
};

// Returns false when the call's name is not one the handler knows; the desktop layer then
// rejects it as not found. When it returns true the handler has taken over `reply`.
using CommandHandler = std::function<bool(Invoke& call)>;

// The rejection of a name no handler knows.
std::string not_found_text(const std::string& command);

}  // namespace tav::commands
