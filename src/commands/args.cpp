// Argument reading by key: presence, JSON type and range, with texts naming command and key.
#include "commands/args.h"

#include <limits>

namespace tav::commands::args {
namespace {

// How a refused value is named in the rejection text.
std::string describe(const json::Value& v) {
  // Scalars are shown with their value, while arrays and objects are named by kind only, which
  // keeps the text short however large the argument is. For 2.5 given to read_i32 the caller's
  // text becomes "invalid type: floating point `2.5`, expected i32".
  switch (v.type()) {
    case json::Value::value_t::null:
      return "null";
    case json::Value::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
      return "integer `" + json::write(v) + "`";
    case json::Value::value_t::number_float:
      return "floating point `" + json::write(v) + "`";
    case json::Value::value_t::string:
      // No backticks here: the written JSON already brings its own double quotes and escapes.
      return "string " + json::write(v);
    case json::Value::value_t::array:
      return "sequence";
    case json::Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid(const Invoke& call, const char* key, const std::string& why) {
  return Error("invalid args `" + std::string(key) + "` for command `" + call.command +
               "`: " + why);
}

// The command and the key appear twice in the finished text, once from invalid's prefix and once
// from the reason passed to it.
Error missing(const Invoke& call, const char* key) {
  return invalid(call, key, "command " + call.command + " missing required key " + key);
}

// The value under `key`, or nullptr when the arguments hold none.
const json::Value* find(const Invoke& call, const char* key) {
  // Arguments that are not an object count as having no keys, so a required read reports a missing
  // key and an optional one comes back empty. The pointer returned below points into call.args and
  // is good only as long as that stays unchanged.
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

Result<std::string> read_string(const Invoke& call, const char* key, const json::Value& v) {
  if (!v.is_string())
    return invalid(call, key, "invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}

Result<double> read_number(const Invoke& call, const char* key, const json::Value& v) {
  // Integers pass as well and are converted; whole numbers beyond 2^53 may be rounded.
  if (!v.is_number()) return invalid(call, key, "invalid type: " + describe(v) + ", expected f64");
  return v.get<double>();
}

Result<int32_t> read_i32(const Invoke& call, const char* key, const json::Value& v) {
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values.
  // Here 2147483647 passes and 2147483648 is refused as an invalid value.
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return invalid(call, key, "invalid value: " + describe(v) + ", expected i32");
    }
    return static_cast<int32_t>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    // Both bounds are needed: a signed value is normally negative when it comes from parsed text,
    // but one built in code may be positive.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
      return invalid(call, key, "invalid value: " + describe(v) + ", expected i32");
    }
    return static_cast<int32_t>(n);
  }
  // A number written as 5.0 is stored as floating point and ends here, refused for its type rather
  // than its value.
  return invalid(call, key, "invalid type: " + describe(v) + ", expected i32");
}

Result<int64_t> read_i64(const Invoke& call, const char* key, const json::Value& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    // Values from 2^63 up would turn negative in the cast below.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return invalid(call, key, "invalid value: " + describe(v) + ", expected i64");
    }
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return invalid(call, key, "invalid type: " + describe(v) + ", expected i64");
}

// Absent and null both give a successful, empty optional. A value of the wrong type or range is
// still an error and is not treated as absent.
template <class T, class Read>
Result<std::optional<T>> optional(const Invoke& call, const char* key, Read read) {
  const json::Value* v = find(call, key);
  if (v == nullptr || v->is_null()) return std::optional<T>();
  auto r = read(call, key, *v);
  if (!r) return std::move(r).error();
  return std::optional<T>(r.take());
}

}  // namespace

Result<std::string> string(const Invoke& call, const char* key) {
  const json::Value* v = find(call, key);
  // Only an absent key is reported as missing. An explicit null is found, goes on to the reader
  // and is refused there as "invalid type: null".
  if (v == nullptr) return missing(call, key);
  return read_string(call, key, *v);
}

Result<double> number(const Invoke& call, const char* key) {
  const json::Value* v = find(call, key);
  if (v == nullptr) return missing(call, key);
  return read_number(call, key, *v);
}

Result<int64_t> i64(const Invoke& call, const char* key) {
  const json::Value* v = find(call, key);
  if (v == nullptr) return missing(call, key);
  return read_i64(call, key, *v);
}

Result<std::optional<std::string>> optional_string(const Invoke& call, const char* key) {
  return optional<std::string>(call, key, read_string);
}

Result<std::optional<double>> optional_number(const Invoke& call, const char* key) {
  return optional<double>(call, key, read_number);
}

Result<std::optional<int32_t>> optional_i32(const Invoke& call, const char* key) {
  return optional<int32_t>(call, key, read_i32);
}

}  // namespace tav::commands::args
