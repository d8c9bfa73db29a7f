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

// Appends the escape \uXXXX (lower-case hex) of one UTF-16 code unit.
void append_unicode_escape(std::string& out, uint16_t unit);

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
  void comma() { out_ += ','; }
  void key(std::string_view k) {
    string(k);
    out_ += ':';
  }
  void value(const Value& v);

  // The one loop behind every array and object written: `open`, each item written by
  // `write_item` with `separator` between them, then `close`.
  template <class Items, class WriteItem>
  void join(std::string_view open, std::string_view separator, std::string_view close,
            const Items& items, WriteItem&& write_item);
  template <class Items, class WriteItem>
  void array(const Items& items, WriteItem&& write_item) {
    join("[", ",", "]", items, write_item);
  }

 private:
  std::string out_;
};

// Writes the separator before every item but the first, for lists whose items are not one
// range (a record's fields, some of them left out).
class Separator {
 public:
  explicit Separator(Writer& w, std::string_view text = ",") : w_(w), text_(text) {}
  void next() {
    if (!first_) w_.raw(text_);
    first_ = false;
  }

 private:
  Writer& w_;
  std::string_view text_;
  bool first_ = true;
};

template <class Items, class WriteItem>
void Writer::join(std::string_view open, std::string_view separator, std::string_view close,
                  const Items& items, WriteItem&& write_item) {
  out_ += open;
  Separator between(*this, separator);
  for (const auto& item : items) {
    between.next();
    write_item(item);
  }
  out_ += close;
}

// Compact text of a generic value, keys in ascending byte order at every level.
std::string write(const Value& v);

}  // namespace tav::json
