// The strict reader's tokenizer and its error positions.
#include "json/reader.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "json/number_format.h"
#include "platform/hex_digit.h"
#include "platform/quoted.h"
#include "platform/utf8.h"

namespace tav::json {

// Walks JSON text with one cursor, index_, handing values to typed callers or checking and
// skipping them. A failing step stores a message and a position, then returns false for its
// callers to pass up; end_object and end_array can also return false without storing anything.
// Containers are read by calling next_key or next_element before each value, with object_colon
// after a key, and the closing bracket is left for end_object or end_array. An error whose line is
// 0 has no position yet, and its text is the bare message.
std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string unexpected_number(const Number& n) {
  switch (n.kind) {
    case Number::U64:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::I64:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::F64:
      return "floating point `" + format_f64(n.f) + "`";
  }
  return {};
}

std::string unexpected_string(std::string_view s) { return "string " + platform::quoted(s); }

void Reader::position_of(size_t i, size_t& line, size_t& column) const {
  size_t start_of_line = 0;
  line = 1;
  for (size_t k = 0; k < i; ++k) {
    if (text_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  column = i - start_of_line;
}

// For errors noticed once the bad byte has been consumed: the bytes read so far on the line, taken
// as the column, then name that last byte counted from 1.
bool Reader::fail(std::string message) {
  failed_ = true;
  error_.message = std::move(message);
  position_of(index_, error_.line, error_.column);
  return false;
}

// For errors about a byte that is still unread, hence one further than fail: in "[x" with index_
// at 1 the column is 2, the x. At the end of the text there is no such byte, so the position stops
// at the text's size.
bool Reader::peek_fail(std::string message) {
  failed_ = true;
  error_.message = std::move(message);
  position_of(std::min(text_.size(), index_ + 1), error_.line, error_.column);
  return false;
}

// Leaves the line at 0, which marks the position as still open for fix_position to fill in.
bool Reader::fail_data(std::string message) {
  failed_ = true;
  error_.message = std::move(message);
  error_.line = 0;
  error_.column = 0;
  return false;
}

// Positions set by fail or peek_fail have a line of at least 1 and are kept. The one filled in
// here is wherever index_ stands at the call, so it has to come before the cursor moves on.
void Reader::fix_position() {
  if (failed_ && error_.line == 0) position_of(index_, error_.line, error_.column);
}

// The caller has already consumed the word's first letter. What follows the word is not looked at,
// so in "nullx" the x is left for the next step to reject.
bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return fail("EOF while parsing a value");
    char c = text_[index_++];
    if (c != expected) return fail("expected ident");
  }
  return true;
}

bool Reader::decode_hex(uint16_t& out) {
  if (index_ + 4 > text_.size()) {
    // Too few bytes are left for four digits, so the cursor goes to the end and the error is
    // placed there.
    index_ = text_.size();
    return fail("EOF while parsing a string");
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = platform::hex_digit_value(text_[index_++]);
    if (v < 0) return fail("invalid escape");
    n = static_cast<uint16_t>((n << 4) + v);
  }
  out = n;
  return true;
}

namespace {
// Each continuation byte carries six bits: 0xE9 becomes C3 A9. The caller has already rejected
// lone surrogates and joined pairs, so no surrogate gets here.
void push_utf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

bool Reader::parse_unicode_escape(std::string& scratch) {
  uint16_t n = 0;
  if (!decode_hex(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  // Outside the surrogate range the four digits are a whole code point.
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch, n);
    return true;
  }
  // A leading surrogate must be followed by "\u" and a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (index_ >= text_.size()) return fail("EOF while parsing a string");
    if (text_[index_++] != expected) return fail("unexpected end of hex escape");
  }
  uint16_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
  // Each half carries ten bits above its base: D83D and DE00 give (0x3D << 10) | 0x200 = 0xF600,
  // and adding 0x10000 makes 0x1F600.
  uint32_t cp = ((static_cast<uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  push_utf8(scratch, cp);
  return true;
}

// Starts just after the backslash and appends the decoded bytes to scratch.
bool Reader::parse_escape(std::string& scratch) {
  if (index_ >= text_.size()) return fail("EOF while parsing a string");
  char c = text_[index_++];
  switch (c) {
    case '"':
      scratch += '"';
      return true;
    case '\\':
      scratch += '\\';
      return true;
    case '/':
      scratch += '/';
      return true;
    case 'b':
      scratch += '\b';
      return true;
    case 'f':
      scratch += '\f';
      return true;
    case 'n':
      scratch += '\n';
      return true;
    case 'r':
      scratch += '\r';
      return true;
    case 't':
      scratch += '\t';
      return true;
    case 'u':
      return parse_unicode_escape(scratch);
    default:
      return fail("invalid escape");
  }
}

namespace {
// Index of the first byte at or after `i` that ends a plain run of string bytes.
inline size_t scan_plain(std::string_view t, size_t i) {
  const size_t n = t.size();
  while (i < n) {
    // As a signed char, the bytes of a multi-byte character would be negative and pass for control
    // characters below.
    auto c = static_cast<unsigned char>(t[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
    ++i;
  }
  return i;
}
}  // namespace

// Starts just after the opening quote. A string without escapes comes back as a view into the
// text, with nothing copied; one with escapes is put together in scratch and out points there. The
// result therefore holds only while the text lives and scratch is left alone.
bool Reader::parse_str(std::string& scratch, std::string_view& out) {
  scratch.clear();
  size_t start = index_;
  bool copied = false;
  for (;;) {
    size_t stop = scan_plain(text_, index_);
    if (stop >= text_.size()) {
      index_ = text_.size();
      return fail("EOF while parsing a string");
    }
    char c = text_[stop];
    if (c == '"') {
      std::string_view chunk = text_.substr(start, stop - start);
      index_ = stop + 1;
      if (!platform::is_valid_utf8(chunk)) return fail("invalid unicode code point");
      if (!copied) {
        out = chunk;
      } else {
        scratch.append(chunk);
        out = scratch;
      }
      return true;
    }
    if (c == '\\') {
      std::string_view chunk = text_.substr(start, stop - start);
      // Checking chunk by chunk is enough: chunks end at a quote or a backslash, both ASCII, so a
      // valid multi-byte character is never split between two of them.
      if (!platform::is_valid_utf8(chunk)) {
        index_ = stop;
        return fail("invalid unicode code point");
      }
      scratch.append(chunk);
      copied = true;
      index_ = stop + 1;
      if (!parse_escape(scratch)) return false;
      // The next chunk begins after the escape, whose own text must not be copied.
      start = index_;
      continue;
    }
    index_ = stop + 1;  // a control character
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Runs the full parse and drops the result, so a skipped string obeys the same escape and UTF-8
// rules as one that is read.
bool Reader::ignore_str() {
  std::string scratch;
  std::string_view out;
  return parse_str(scratch, out);
}

namespace {
// Indexed by exponent. 1e22 is the largest power of ten a double holds exactly, which is why the
// fast path in scan_number stops at 22.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Created on the first call and kept for the life of the process. It makes strtod_l take '.' as
// the decimal point whatever locale the program has set.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}
}  // namespace

// Scans one number at the current position (a '-' or a digit) with the reader's syntax rules
// and, when `out` is given, converts it: integers to U64/I64 while they fit, reals correctly
// rounded.
bool Reader::scan_number(Number* out) {
  const size_t begin = index_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++index_;
  }
  if (index_ >= text_.size()) return fail("EOF while parsing a value");
  char first = text_[index_++];
  uint64_t significand = 0;
  bool overflow = false;
  int sig_digits = 0;  // digits kept in `significand` for the fast real path
  if (first == '0') {
    int p = peek();
    // A leading zero stands alone: "0" and "0.5" pass, "01" does not.
    if (p >= '0' && p <= '9') return peek_fail("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    sig_digits = 1;
    for (;;) {
      int p = peek();
      if (p < '0' || p > '9') break;
      ++index_;
      auto d = static_cast<uint64_t>(p - '0');
      if (!overflow) {
        // Tests before multiplying, since the product could wrap. 18446744073709551615 still fits;
        // with a last digit of 6 it overflows. Later digits are then consumed but no longer added.
        if (significand >= UINT64_MAX / 10 &&
            (significand > UINT64_MAX / 10 || d > UINT64_MAX % 10)) {
          overflow = true;
        } else {
          significand = significand * 10 + d;
          ++sig_digits;
        }
      }
    }
  } else {
    return fail("invalid number");
  }
  // An integer too big for 64 bits is not an error: it becomes a real, converted from its text.
  bool is_real = overflow;
  int frac_digits = 0;
  bool fast = !overflow;
  if (peek() == '.') {
    is_real = true;
    ++index_;
    bool any = false;
    for (;;) {
      int p = peek();
      if (p < '0' || p > '9') break;
      ++index_;
      any = true;
      if (fast) {
        if (significand > (UINT64_MAX - 9) / 10) {
          // No room for another digit: the rest of the fraction is only checked for syntax, and
          // strtod_l converts the full text instead.
          fast = false;
        } else {
          significand = significand * 10 + static_cast<uint64_t>(p - '0');
          ++frac_digits;
        }
      }
    }
    if (!any) {
      if (index_ < text_.size()) return peek_fail("invalid number");
      return peek_fail("EOF while parsing a value");
    }
  }
  int exp10 = 0;
  if (peek() == 'e' || peek() == 'E') {
    is_real = true;
    ++index_;
    bool exp_negative = false;
    if (peek() == '+' || peek() == '-') {
      exp_negative = peek() == '-';
      ++index_;
    }
    if (index_ >= text_.size()) return fail("EOF while parsing a value");
    char c = text_[index_++];
    if (c < '0' || c > '9') return fail("invalid number");
    int64_t e = c - '0';
    for (;;) {
      int p = peek();
      if (p < '0' || p > '9') break;
      ++index_;
      // Further digits are consumed but not counted once e reaches 100000, which keeps it below
      // 1000000 and within an int.
      if (e < 100000) e = e * 10 + (p - '0');
    }
    exp10 = static_cast<int>(exp_negative ? -e : e);
  }
  if (out == nullptr) {
    // A skipped integer is done here. A skipped real goes on to the conversion, so that one out of
    // range, such as 1e999, fails just as it does when read.
    if (!is_real) return true;
  }
  if (!is_real) {
    if (!negative) {
      out->kind = Number::U64;
      out->u = significand;
    } else {
      auto neg = static_cast<int64_t>(0 - significand);  // wrapping negation
      // Catches two cases that do not fit I64: "-0", which must keep its sign and becomes the real
      // -0.0, and anything below -9223372036854775808, where the negation wraps to a positive
      // number. That lowest value itself stays I64.
      if (neg >= 0) {
        out->kind = Number::F64;
        out->f = -static_cast<double>(significand);
      } else {
        out->kind = Number::I64;
        out->i = neg;
      }
    }
    return true;
  }
  double value;
  // Each fraction digit taken into significand lowers the exponent by one: 12.5e3 is 125 with e =
  // 3 - 1 = 2, so 12500.
  const int e = exp10 - frac_digits;
  if (fast && significand <= (1ULL << 53) && e >= -22 && e <= 22) {
    // Both factors are exact, so one rounding gives the correctly rounded result.
    value = static_cast<double>(significand);
    value = e < 0 ? value / kPow10[-e] : value * kPow10[e];
    if (negative) value = -value;
  } else {
    // strtod_l needs a terminating zero, which a slice of the text does not have.
    std::string buf(text_.substr(begin, index_ - begin));
    value = strtod_l(buf.c_str(), nullptr, c_locale());
    // Only overflow is refused; a real too small for a double comes out as zero or a subnormal and
    // is accepted.
    if (std::isinf(value)) return fail("number out of range");
  }
  if (out != nullptr) {
    out->kind = Number::F64;
    out->f = value;
  }
  return true;
}

bool Reader::parse_number(Number& out) { return scan_number(&out); }
bool Reader::ignore_number() { return scan_number(nullptr); }

bool Reader::ignore_value() {
  // Open containers, innermost last; each level also counts against the nesting limit.
  std::vector<char> stack;
  if (ignore_nested(stack)) return true;
  // The one way out of a failure: the levels still open are given back.
  for (size_t k = 0; k < stack.size(); ++k) leave();
  return false;
}

// Loops instead of recursing, so deep nesting grows the vector and not the call stack. Each outer
// turn skips one value; the inner loop then closes finished containers and moves to where the next
// value starts. It returns true once a value ends with no container open.
bool Reader::ignore_nested(std::vector<char>& stack) {
  for (;;) {
    // One value.
    int c = skip_ws();
    if (c < 0) return peek_fail("EOF while parsing a value");
    bool opened = false;
    switch (c) {
      case 'n':
        ++index_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++index_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++index_;
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        ++index_;
        if (!ignore_str()) return false;
        break;
      case '[':
      case '{':
        // Pushed only after enter() succeeds, because ignore_value calls leave() once for each
        // entry on the stack.
        if (!enter()) return false;
        stack.push_back(static_cast<char>(c));
        ++index_;
        opened = true;
        break;
      default:
        if (c != '-' && (c < '0' || c > '9')) return peek_fail("expected value");
        if (!ignore_number()) return false;
        break;
    }
    // After the value: close what ends here, then expect the next member or element.
    bool accept_comma = !opened;
    // accept_comma is false only just after an opening bracket, where a first member or a close
    // may follow but no comma.
    for (;;) {
      if (stack.empty()) return true;
      char frame = stack.back();
      int p = skip_ws();
      if (p < 0) {
        return peek_fail(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
        ++index_;
        stack.pop_back();
        leave();
        // The closed container is itself a finished value of the one around it, so a comma or
        // another close may come next.
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        if (p != ',') {
          return peek_fail(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
        ++index_;
        // Refuses "[1,]" here, as the next turn would only see a bracket where a value belongs.
        // The same slip in an object is caught below, when its key is looked for.
        if (frame == '[' && skip_ws() == ']') return peek_fail("trailing comma");
      }
      if (frame == '{') {
        int k = skip_ws();
        if (k == '}' && accept_comma) return peek_fail("trailing comma");
        if (k < 0) return peek_fail("EOF while parsing an object");
        if (k != '"') return peek_fail("key must be a string");
        ++index_;
        // Key and colon are consumed here, so the outer loop starts at a value in both kinds of
        // container.
        if (!ignore_str() || !object_colon()) return false;
      }
      break;
    }
  }
}

bool Reader::object_colon() {
  int c = skip_ws();
  if (c == ':') {
    ++index_;
    return true;
  }
  if (c < 0) return peek_fail("EOF while parsing an object");
  return peek_fail("expected `:`");
}

// Called with the opening brace consumed and first set to true. With has true the cursor is past
// the key, and object_colon and the value come next; with has false the '}' is still unread. The
// key may point into scratch, so it is good only until scratch is used again.
bool Reader::next_key(bool& first, bool& has, std::string& scratch, std::string_view& key) {
  int c = skip_ws();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++index_;
    c = skip_ws();
  } else if (c < 0) {
    return peek_fail("EOF while parsing an object");
  } else if (!first) {
    return peek_fail("expected `,` or `}`");
  }
  first = false;
  if (c == '"') {
    ++index_;
    has = true;
    return parse_str(scratch, key);
  }
  // A '}' directly after the opening brace or a value has returned above, so this one follows a
  // comma.
  if (c == '}') return peek_fail("trailing comma");
  if (c < 0) return peek_fail("EOF while parsing a value");
  return peek_fail("key must be a string");
}

// Works like next_key but consumes nothing of the element: has true means only that some byte
// other than ']' is there, and reading the value decides whether it is valid.
bool Reader::next_element(bool& first, bool& has) {
  int c = skip_ws();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++index_;
    c = skip_ws();
  } else if (c < 0) {
    return peek_fail("EOF while parsing a list");
  } else if (!first) {
    return peek_fail("expected `,` or `]`");
  }
  first = false;
  if (c == ']') return peek_fail("trailing comma");
  if (c < 0) return peek_fail("EOF while parsing a value");
  has = true;
  return true;
}

bool Reader::end_object(bool report) {
  int c = skip_ws();
  if (c == '}') {
    ++index_;
    return true;
  }
  // With report false a mismatch stores nothing, so an error recorded earlier keeps its message.
  if (!report) return false;
  if (c == ',') return peek_fail("trailing comma");
  if (c < 0) return peek_fail("EOF while parsing an object");
  return peek_fail("trailing characters");
}

bool Reader::end_array(bool report) {
  int c = skip_ws();
  if (c == ']') {
    ++index_;
    return true;
  }
  if (c == ',') {
    // Returns false, yet steps over the comma and the whitespace after it, which moves the place a
    // later fix_position would name.
    if (!report) {
      ++index_;
      skip_ws();
      return false;
    }
    ++index_;
    if (skip_ws() == ']') return peek_fail("trailing comma");
    // The array is well formed so far but has more elements than its caller took.
    return peek_fail("trailing characters");
  }
  if (!report) return false;
  if (c < 0) return peek_fail("EOF while parsing a list");
  return peek_fail("trailing characters");
}

// After the top-level value only whitespace may remain.
bool Reader::end() {
  if (skip_ws() >= 0) return peek_fail("trailing characters");
  return true;
}

// Names the value found in place of the expected one. A scalar is consumed first, so the error
// points at its end, and a malformed one gives its own syntax error instead. Arrays and objects
// are named from their bracket alone, which stays unread.
bool Reader::fail_invalid_type(std::string_view expected) {
  int c = skip_ws();
  std::string found;
  switch (c) {
    case 'n':
      ++index_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++index_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++index_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++index_;
      std::string scratch;
      std::string_view s;
      if (!parse_str(scratch, s)) return false;
      found = unexpected_string(s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        found = unexpected_number(n);
        break;
      }
      if (c < 0) return peek_fail("EOF while parsing a value");
      return peek_fail("expected value");
  }
  return fail("invalid type: " + found + ", expected " + std::string(expected));
}

}  // namespace tav::json
