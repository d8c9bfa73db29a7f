// The strict JSON reader's tokenizer: position tracking, strings, numbers, skipping, errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tav::json {

// A reading failure. line == 0 means the position is not fixed yet: data errors (a missing
// field, a wrong type) get the position where the enclosing value's reading stood.
struct ReadError {
  std::string message;
  size_t line = 0;
  size_t column = 0;

  // "message at line L column C"
  std::string text() const;
};

// A number as the reader found it: non-negative integers, negative integers and reals stay
// apart, as the typed fields need them to.
struct Number {
  enum Kind { U64, I64, F64 } kind = U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// Words describing a value found where another was expected ("integer `5`", "map").
std::string unexpected_number(const Number& n);
std::string unexpected_string(std::string_view s);

// Shared by the record readers, the buffered ticket reader and the generic parser. Every
// function that can fail returns false after storing the first error. The error stays in the
// Reader rather than in a returned Result for two reasons: a data error (a missing field, a
// wrong type) gets its position only when the enclosing value has been read, and a bool is
// cheaper to return on the path every pushed byte takes: measured with callgrind on
// bench/json's catalogue document, the generic value reader answering Result<void> instead
// ran 0.7% more instructions.
class Reader {
 public:
  static constexpr int kMaxDepth = 128;

  explicit Reader(std::string_view text) : text_(text) {}

  // --- scanning ---
  // Skips blanks, tabs, line feeds and carriage returns; returns the next byte or -1 at the end.
  int skip_ws() {
    while (index_ < text_.size()) {
      char c = text_[index_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++index_;
    }
    return -1;
  }
  int peek() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  }
  void eat() { ++index_; }
  size_t index() const { return index_; }
  std::string_view text() const { return text_; }

  // After the first letter was eaten: the rest of "null", "true" or "false".
  bool parse_ident(std::string_view rest);
  // After the opening quote was eaten. The result points into the text or into `scratch`.
  bool parse_str(std::string& scratch, std::string_view& out);
  bool ignore_str();
  // At a '-' or digit (not yet eaten).
  bool parse_number(Number& out);
  bool ignore_number();
  // Any well-formed value, without building it; iterative, so nesting costs no stack.
  bool ignore_value();

  // Nesting: every '[' and '{' read as a value takes one level.
  bool enter() {
    if (--depth_ == 0) {
      ++depth_;
      return peek_fail("recursion limit exceeded");
    }
    return true;
  }
  void leave() { ++depth_; }

  // The closing of an object or array after its members were read ("end_map"/"end_seq").
  // With `report` false it only consumes what it would have, keeping an earlier error.
  bool end_object(bool report = true);
  bool end_array(bool report = true);
  // After the top-level value: only white space may follow.
  bool end();

  // The usual member loop: true with `has` false at the closing brace (not eaten). Handles the
  // commas and the error words.
  bool next_key(bool& first, bool& has, std::string& scratch, std::string_view& key);
  bool object_colon();
  bool next_element(bool& first, bool& has);

  // The one loop over an array's elements and over an object's members, at the '[' or '{'
  // (not yet eaten). `element()` reads one element; `member(key)` reads the colon and the
  // value of one member (`key` lasts until the next member). Each takes a nesting level, reads
  // the commas and the closing bracket, and after a failure consumes what it would have and
  // gives the error its position.
  template <class Element>
  bool read_array(Element&& element);
  template <class Member>
  bool read_object(Member&& member);

  // --- errors ---
  // Fails with a position at what has been consumed.
  bool fail(std::string message);
  // Fails with a position one byte further, at the byte looked at.
  bool peek_fail(std::string message);
  // A data error without position; fix_position() gives it one later.
  bool fail_data(std::string message);
  void fix_position();
  // "invalid type: <found>, expected <expected>" for the value at the current position, which
  // it consumes when it is a scalar.
  bool fail_invalid_type(std::string_view expected);

  bool failed() const { return failed_; }
  const ReadError& error() const { return error_; }
  ReadError take_error() { return std::move(error_); }

 private:
  // The loop of read_array and read_object: `next` finds the next item (false on a fault, `has`
  // false at the end), `item` reads it, `close` reads the closing bracket.
  template <class Next, class Item>
  bool read_items(Next&& next, Item&& item, bool (Reader::*close)(bool));
  void position_of(size_t i, size_t& line, size_t& column) const;
  bool parse_escape(std::string& scratch);
  bool parse_unicode_escape(std::string& scratch);
  bool decode_hex(uint16_t& out);
  bool scan_number(Number* out);
  // The loop of ignore_value, which gives back the levels `stack` still holds on a failure.
  bool ignore_nested(std::vector<char>& stack);

  std::string_view text_;
  size_t index_ = 0;
  int depth_ = kMaxDepth;
  bool failed_ = false;
  ReadError error_;
};

template <class Next, class Item>
bool Reader::read_items(Next&& next, Item&& item, bool (Reader::*close)(bool)) {
  if (!enter()) return false;
  eat();
  bool first = true;
  bool ok = true;
  for (;;) {
    bool has = false;
    if (!next(first, has)) {
      ok = false;
      break;
    }
    if (!has) break;
    if (!item()) {
      ok = false;
      break;
    }
  }
  leave();
  if (ok) return (this->*close)(true);
  (this->*close)(false);
  fix_position();
  return false;
}

template <class Element>
bool Reader::read_array(Element&& element) {
  return read_items([this](bool& first, bool& has) { return next_element(first, has); }, element,
                    &Reader::end_array);
}

template <class Member>
bool Reader::read_object(Member&& member) {
  std::string scratch;
  std::string_view key;
  return read_items([&](bool& first, bool& has) { return next_key(first, has, scratch, key); },
                    [&] { return member(key); }, &Reader::end_object);
}

}  // namespace tav::json
