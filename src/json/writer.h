// The JSON writer: compact text, the program's real-number form, minimal string escapes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tav::json {

// The generic JSON value. Non-negative integers, negative integers and reals stay apart
// (number_unsigned, number_integer, number_float); object keys are kept in ascending byte
// order, which is the order they are written in.
using Value = nlohmann::json;

class Writer {
 public:
  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void real(double v);  // null when not finite
  // Escapes only '"', '\' and the control characters below 0x20.
  void string(std::string_view s);
  void raw(std::string_view s) { out_ += s; }
  void begin_object() { out_ += '{'; }
  void end_object() { out_ += '}'; }
  void begin_array() { out_ += '['; }
  void end_array() { out_ += ']'; }
  void comma() { out_ += ','; }
  void key(std::string_view k) {
    string(k);
    out_ += ':';
  }
  void value(const Value& v);

 private:
  std::string out_;
};

// Compact text of a generic value, keys in ascending byte order at every level.
std::string write(const Value& v);

}  // namespace tav::json
