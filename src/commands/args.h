// A command's reading of its arguments by key, with its rejection texts.
//
// A required argument must be present under its exact key; an optional one may be absent or
// null. Strings accept only JSON strings, numbers any JSON number, i32 only a whole number
// written without a fraction or exponent in the signed 32-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/invoke.h"
#include "platform/result.h"

namespace tav::commands::args {

Result<std::string> string(const Invoke& call, const char* key);
Result<double> number(const Invoke& call, const char* key);
Result<int64_t> i64(const Invoke& call, const char* key);
Result<std::optional<std::string>> optional_string(const Invoke& call, const char* key);
Result<std::optional<double>> optional_number(const Invoke& call, const char* key);
Result<std::optional<int32_t>> optional_i32(const Invoke& call, const char* key);

// A value of the managed state, supplied under `key` (the page never sends it).
template <class T>
Result<const T*> state(const Invoke& call, const char* key) {
  const T* value = call.state ? call.state->get<T>() : nullptr;
  if (value == nullptr) {
    return Error("state not managed for field `" + std::string(key) + "` on command `" +
                 call.command + "`");
  }
  return value;
}

}  // namespace tav::commands::args
