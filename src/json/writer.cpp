// Writing compact JSON text.
#include "json/writer.h"

#include <charconv>

#include "json/number_format.h"

namespace tav::json {

void Writer::integer(int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no check. It writes no terminating zero, hence the append up to
  // `r.ptr`.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::unsigned_integer(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::real(double v) { append_f64(out_, v); }

void append_unicode_escape(std::string& out, uint16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Takes four bits at a time from the top, so there are always four digits: 0x1F gives 0, 0, 1,
  // f.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void Writer::string(std::string_view s) {
  out_ += '"';
  // `start` marks the first byte not yet written, so plain runs are copied whole. For a"b the
  // quote at index 1 flushes `a`, moves `start` to 2 and writes its escape; `b` follows after the
  // loop.
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and pass for control
    // characters; this way UTF-8 text goes through unchanged.
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default:
        append_unicode_escape(out_, c);
    }
  }
  // Writes the rest after the last escape, or the whole string when nothing was escaped.
  out_.append(s.data() + start, s.size() - start);
  out_ += '"';
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    // JSON has no form for a discarded or a binary value, so both are written as null and the
    // output stays well formed.
    case Value::value_t::discarded:
      null();
      break;
    case Value::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case Value::value_t::number_integer:
      integer(v.get<int64_t>());
      break;
    case Value::value_t::number_unsigned:
      unsigned_integer(v.get<uint64_t>());
      break;
    case Value::value_t::number_float:
      real(v.get<double>());
      break;
    case Value::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case Value::value_t::binary:
      null();
      break;
    case Value::value_t::array:
      array(v, [this](const Value& e) { value(e); });
      break;
    case Value::value_t::object:
      // items() is needed because a plain loop over an object yields its values without their
      // keys.
      join("{", ",", "}", v.items(), [this](const auto& member) {
        key(member.key());
        value(member.value());
      });
      break;
  }
}

std::string write(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

}  // namespace tav::json
