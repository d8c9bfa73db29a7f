// Scalar field readers, the generic value reader and the Content field readers.
#include "json/record.h"

namespace tav::json {
namespace {

// Reads a JSON integer into an integer field of range [lo, hi]; `words` names the type.
template <class T>
bool read_integer(Reader& r, T& out, std::string_view words) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  // parse_number must start at a '-' or a digit, so every other first byte is turned away here,
  // before anything of the value is consumed.
  if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(words);
  Number n;
  if (!r.parse_number(n)) return false;
  using L = std::numeric_limits<T>;
  switch (n.kind) {
    case Number::U64:
      // The limit is widened to 64 bits instead of the value being narrowed, so nothing wraps
      // before the test: for u8, 300 is compared with 255 and falls through to the "invalid value"
      // error rather than becoming 44.
      if (n.u <= static_cast<uint64_t>(L::max())) {
        out = static_cast<T>(n.u);
        return true;
      }
      break;
    case Number::I64:
      // This kind holds negative integers, so only the lower bound needs a test. For an unsigned
      // field the branch is compiled out and -1 goes straight to the error below.
      if constexpr (L::is_signed) {
        if (n.i >= static_cast<int64_t>(L::min())) {
          out = static_cast<T>(n.i);
          return true;
        }
      }
      break;
    case Number::F64:
      // A real is a wrong type, not a value out of range, so 1.5 for an i32 is reported with
      // different words from 3000000000.
      return r.fail("invalid type: " + unexpected_number(n) + ", expected " + std::string(words));
  }
  return r.fail("invalid value: " + unexpected_number(n) + ", expected " + std::string(words));
}

// Applies the range rules of read_integer to a value already held as Content. There is no Reader
// here, so the error is returned as a Result, and `out` is written only on success.
template <class T>
Result<void> integer_from_content(const Content& c, T& out, std::string_view words) {
  using L = std::numeric_limits<T>;
  if (c.kind == Content::U64) {
    if (c.u <= static_cast<uint64_t>(L::max())) {
      out = static_cast<T>(c.u);
      return success();
    }
  } else if (c.kind == Content::I64) {
    if constexpr (L::is_signed) {
      if (c.i >= static_cast<int64_t>(L::min())) {
        out = static_cast<T>(c.i);
        return success();
      }
    }
  } else {
    // Reals end up here together with strings, maps and the other kinds that are not integers.
    return Error(invalid_type(c, words));
  }
  return Error("invalid value: " + unexpected_content(c) + ", expected " + std::string(words));
}

// Arrays and objects recurse through the lambdas below, and each one takes a level in the Reader,
// so the 128th open bracket fails instead of deepening the call stack further. After a failure
// `out` may hold a partly built value.
bool read_any(Reader& r, Value& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  switch (c) {
    case 'n':
      r.eat();
      // The value is set before the remaining letters are checked, so it counts only when
      // parse_ident returns true.
      out = nullptr;
      return r.parse_ident("ull");
    case 't':
      r.eat();
      out = true;
      return r.parse_ident("rue");
    case 'f':
      r.eat();
      out = false;
      return r.parse_ident("alse");
    case '"': {
      r.eat();
      std::string scratch;
      std::string_view s;
      if (!r.parse_str(scratch, s)) return false;
      // `s` may point into `scratch`, which ends with this block, so the value needs its own copy.
      out = std::string(s);
      return true;
    }
    case '[':
      // Set before reading, so that `[]` gives an empty array although no push_back runs. The
      // bracket itself is left for read_array to eat.
      out = Value::array();
      return r.read_array([&] {
        Value e;
        if (!read_any(r, e)) return false;
        out.push_back(std::move(e));
        return true;
      });
    case '{':
      out = Value::object();
      return r.read_object([&](std::string_view key) {
        // The key view lasts only until the next member; the owned copy can be moved into the
        // object.
        std::string k(key);
        Value e;
        if (!r.object_colon() || !read_any(r, e)) return false;
        out[std::move(k)] = std::move(e);  // a repeated key keeps its last value
        return true;
      });
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.parse_number(n)) return false;
        // Assigning the matching C++ type keeps the three number kinds apart in the Value, and
        // Writer::value later chooses its output by that kind.
        switch (n.kind) {
          case Number::U64:
            out = n.u;
            break;
          case Number::I64:
            out = n.i;
            break;
          case Number::F64:
            out = n.f;
            break;
        }
        return true;
      }
      // The offending byte has not been eaten, so peek_fail is used to place the error on it.
      return r.peek_fail("expected value");
  }
}

}  // namespace

bool read_value(Reader& r, std::string& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '"') return r.fail_invalid_type("a string");
  r.eat();
  std::string scratch;
  std::string_view s;
  if (!r.parse_str(scratch, s)) return false;
  // `out` is replaced only once the whole string has been read; a broken string leaves its old
  // content.
  out.assign(s);
  return true;
}

bool read_value(Reader& r, bool& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c == 't') {
    r.eat();
    // As in read_any, `out` already changes before the word is complete: "trx" returns false with
    // `out` set to true.
    out = true;
    return r.parse_ident("rue");
  }
  if (c == 'f') {
    r.eat();
    out = false;
    return r.parse_ident("alse");
  }
  return r.fail_invalid_type("a boolean");
}

bool read_value(Reader& r, int32_t& out) { return read_integer(r, out, "i32"); }
bool read_value(Reader& r, uint8_t& out) { return read_integer(r, out, "u8"); }
bool read_value(Reader& r, uint16_t& out) { return read_integer(r, out, "u16"); }
bool read_value(Reader& r, uint32_t& out) { return read_integer(r, out, "u32"); }
bool read_value(Reader& r, uint64_t& out) { return read_integer(r, out, "usize"); }

// Accepts integers as well as reals, so `5` fills the field with 5.0.
bool read_value(Reader& r, double& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type("f64");
  Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case Number::U64:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      out = static_cast<double>(n.u);
      break;
    case Number::I64:
      out = static_cast<double>(n.i);
      break;
    case Number::F64:
      out = n.f;
      break;
  }
  return true;
}

// Makes read_any, which is local to this file, reachable under the overload name that from_text
// and the record templates call.
bool read_value(Reader& r, Value& out) { return read_any(r, out); }

// from_text also demands the end of the text after the value, so `1 2` fails.
Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

Result<void> from_content(const Content& c, std::string& out) {
  // Nothing is converted: a number or null is an error here. Null is accepted only through the
  // std::optional overload, which tests for it before calling this one.
  if (c.kind != Content::String) return Error(invalid_type(c, "a string"));
  out = c.s;
  return success();
}

Result<void> from_content(const Content& c, bool& out) {
  if (c.kind != Content::Bool) return Error(invalid_type(c, "a boolean"));
  out = c.b;
  return success();
}

Result<void> from_content(const Content& c, int32_t& out) {
  return integer_from_content(c, out, "i32");
}
Result<void> from_content(const Content& c, uint8_t& out) {
  return integer_from_content(c, out, "u8");
}
Result<void> from_content(const Content& c, uint16_t& out) {
  return integer_from_content(c, out, "u16");
}
Result<void> from_content(const Content& c, uint32_t& out) {
  return integer_from_content(c, out, "u32");
}
Result<void> from_content(const Content& c, uint64_t& out) {
  return integer_from_content(c, out, "usize");
}

// Takes all three number kinds without a range test; large integers may round as they do when read
// from text.
Result<void> from_content(const Content& c, double& out) {
  switch (c.kind) {
    case Content::U64:
      out = static_cast<double>(c.u);
      return success();
    case Content::I64:
      out = static_cast<double>(c.i);
      return success();
    case Content::F64:
      out = c.f;
      return success();
    default:
      return Error(invalid_type(c, "f64"));
  }
}

std::string long_sequence(size_t count, size_t expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::to_string(expected) +
         (expected == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace tav::json
