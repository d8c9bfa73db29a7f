// Typed JSON records: declare a record's fields once and get its strict reader (from text or
// from held-aside Content) and its writer.
//
//   template <> struct json::Record<ChosenOption> {
//     static constexpr std::string_view expecting = "struct ChosenOption";
//     static constexpr auto fields = std::make_tuple(json::field("name", &ChosenOption::name),
//                                                    json::field("extraPrice",
//                                                    &ChosenOption::extra_price));
//     static constexpr json::Absent absent = json::Absent::Null;  // optional; Null is the default
//   };
//
// Field kinds follow the member types: std::string, bool, int32_t ("i32"), uint8_t ("u8"),
// uint16_t ("u16"), uint32_t ("u32"), uint64_t ("usize"), double ("f64"), json::Value (any
// value), std::optional<X> (absent or null is none), std::vector<X> ("a sequence"), another
// record. json::defaulted(...) marks a list that may be left out (empty) but not null.
// A type of another namespace joins in with its own read_value / from_content / write_value
// overloads, found by argument-dependent lookup.
// The text readers answer bool and keep their error in the Reader (see json/reader.h); the
// readers from Content answer Result<void>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/content.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/result.h"

namespace tav::json {

enum class Absent { Null, Skip };

template <class T>
struct Record;

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  bool defaulted;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return {key, member, false};
}
template <class C, class M>
constexpr Field<C, M> defaulted(std::string_view key, M C::*member) {
  return {key, member, true};
}

template <class T>
concept IsRecord = requires {
  Record<T>::fields;
  Record<T>::expecting;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
constexpr Absent absent_policy() {
  if constexpr (requires { Record<T>::absent; }) {
    return Record<T>::absent;
  } else {
    return Absent::Null;
  }
}

template <class T>
std::string length_words() {
  constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
  return std::string(Record<T>::expecting) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

// ---------------------------------------------------------------------------------------
// Reading from text. Every reader returns false after storing the first error in `r`.

bool read_value(Reader& r, std::string& out);
bool read_value(Reader& r, bool& out);
bool read_value(Reader& r, int32_t& out);
bool read_value(Reader& r, uint8_t& out);
bool read_value(Reader& r, uint16_t& out);
bool read_value(Reader& r, uint32_t& out);
bool read_value(Reader& r, uint64_t& out);
bool read_value(Reader& r, double& out);
bool read_value(Reader& r, Value& out);
template <class T>
bool read_value(Reader& r, std::optional<T>& out);
template <class T>
bool read_value(Reader& r, std::vector<T>& out);
template <IsRecord T>
bool read_value(Reader& r, T& out);

template <class T>
bool read_value(Reader& r, std::optional<T>& out) {
  if (r.skip_ws() == 'n') {
    r.eat();
    if (!r.parse_ident("ull")) return false;
    out.reset();
    return true;
  }
  out.emplace();
  return read_value(r, *out);
}

template <class T>
bool read_value(Reader& r, std::vector<T>& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '[') return r.fail_invalid_type("a sequence");
  out.clear();
  return r.read_array([&] { return read_value(r, out.emplace_back()); });
}

namespace detail {

template <class T, size_t... I>
int field_index(std::string_view key, std::index_sequence<I...>) {
  int idx = -1;
  ((idx < 0 && std::get<I>(Record<T>::fields).key == key ? (idx = static_cast<int>(I)) : 0), ...);
  return idx;
}

template <class T, size_t... I>
bool read_field(Reader& r, T& out, int idx, std::index_sequence<I...>) {
  bool ok = true;
  ((static_cast<int>(I) == idx ? (ok = read_value(r, out.*(std::get<I>(Record<T>::fields).member)))
                               : false),
   ...);
  return ok;
}

// After the members: the first required field not seen, in declared order, fails; optional
// and defaulted fields not seen are none and empty.
template <class T, size_t... I>
bool finish_fields(T& out, const bool* seen, std::string& missing, std::index_sequence<I...>) {
  bool ok = true;
  auto one = [&](auto idx, const auto& f) {
    if (!ok || seen[idx]) return;
    using M = std::remove_reference_t<decltype(out.*(f.member))>;
    if constexpr (IsOptional<M>::value) {
      (out.*(f.member)).reset();
    } else {
      if (f.defaulted) {
        out.*(f.member) = M{};
      } else {
        missing = f.key;
        ok = false;
      }
    }
  };
  (one(I, std::get<I>(Record<T>::fields)), ...);
  return ok;
}

template <class T>
constexpr size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
}

template <class T>
bool visit_map(Reader& r, T& out) {
  constexpr size_t N = field_count<T>();
  using Seq = std::make_index_sequence<N>;
  bool seen[N] = {};
  const bool members_read = r.read_object([&](std::string_view key) {
    int idx = field_index<T>(key, Seq{});
    if (idx < 0) return r.object_colon() && r.ignore_value();
    if (seen[idx]) return r.fail_data("duplicate field `" + std::string(key) + "`");
    if (!r.object_colon() || !read_field(r, out, idx, Seq{})) return false;
    seen[idx] = true;
    return true;
  });
  if (!members_read) return false;
  std::string missing;
  if (!finish_fields(out, seen, missing, Seq{})) {
    r.fail_data("missing field `" + missing + "`");
    r.fix_position();
    return false;
  }
  return true;
}

template <class T>
bool visit_seq(Reader& r, T& out) {
  constexpr size_t N = field_count<T>();
  using Seq = std::make_index_sequence<N>;
  bool first = true;
  for (size_t i = 0; i < N; ++i) {
    bool has = false;
    if (!r.next_element(first, has)) return false;
    if (!has) {
      bool is_default = false;
      [&]<size_t... I>(std::index_sequence<I...>) {
        ((I == i ? (is_default = std::get<I>(Record<T>::fields).defaulted) : false), ...);
      }
      (Seq{});
      if (is_default) continue;  // left empty
      return r.fail_data("invalid length " + std::to_string(i) + ", expected " + length_words<T>());
    }
    if (!read_field(r, out, static_cast<int>(i), Seq{})) return false;
  }
  return true;
}

}  // namespace detail

template <IsRecord T>
bool read_value(Reader& r, T& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '{' && c != '[') return r.fail_invalid_type(Record<T>::expecting);
  if (c == '{') return detail::visit_map(r, out);
  // The positional form: the fields in declared order, no more.
  if (!r.enter()) return false;
  r.eat();
  bool ok = detail::visit_seq(r, out);
  if (ok)
    ok = r.end_array();
  else
    r.end_array(false);
  r.leave();
  if (!ok) r.fix_position();
  return ok;
}

// One whole text holding exactly one value of T (white space around it allowed). The error's
// message is the reader's text with its position.
template <class T>
Result<T> from_text(std::string_view text) {
  Reader r(text);
  T value{};
  if (!read_value(r, value) || !r.end()) {
    r.fix_position();
    return Error(r.error().text());
  }
  return value;
}

// Generic parse: any value, nesting below 128 levels, duplicate keys keep the last value.
Result<Value> parse(std::string_view text);

// ---------------------------------------------------------------------------------------
// Reading from Content (the members of a tagged record, read after the whole object).
// Errors carry no position; the enclosing reader gives them one.

Result<void> from_content(const Content& c, std::string& out);
Result<void> from_content(const Content& c, bool& out);
Result<void> from_content(const Content& c, int32_t& out);
Result<void> from_content(const Content& c, uint8_t& out);
Result<void> from_content(const Content& c, uint16_t& out);
Result<void> from_content(const Content& c, uint32_t& out);
Result<void> from_content(const Content& c, uint64_t& out);
Result<void> from_content(const Content& c, double& out);
template <class T>
Result<void> from_content(const Content& c, std::optional<T>& out);
template <class T>
Result<void> from_content(const Content& c, std::vector<T>& out);
template <IsRecord T>
Result<void> from_content(const Content& c, T& out);

// "invalid length N, expected K elements in sequence" for positional forms that run long.
std::string long_sequence(size_t count, size_t expected);

template <class T>
Result<void> from_content(const Content& c, std::optional<T>& out) {
  if (c.kind == Content::Null) {
    out.reset();
    return success();
  }
  out.emplace();
  return from_content(c, *out);
}

template <class T>
Result<void> from_content(const Content& c, std::vector<T>& out) {
  if (c.kind != Content::Seq) return Error(invalid_type(c, "a sequence"));
  out.clear();
  out.reserve(c.seq.size());
  for (const Content& e : c.seq) TRY(from_content(e, out.emplace_back()));
  return success();
}

namespace detail {

template <class T, size_t... I>
Result<void> field_from_content(const Content& c, T& out, int idx, std::index_sequence<I...>) {
  Result<void> r;
  ((static_cast<int>(I) == idx
        ? (r = from_content(c, out.*(std::get<I>(Record<T>::fields).member)), 0)
        : 0),
   ...);
  return r;
}

}  // namespace detail

template <IsRecord T>
Result<void> from_content(const Content& c, T& out) {
  constexpr size_t N = detail::field_count<T>();
  using Seq = std::make_index_sequence<N>;
  if (c.kind == Content::Map) {
    bool seen[N] = {};
    for (const auto& [key, value] : c.map) {
      int idx = detail::field_index<T>(key, Seq{});
      if (idx < 0) continue;
      if (seen[idx]) return Error("duplicate field `" + key + "`");
      TRY(detail::field_from_content(value, out, idx, Seq{}));
      seen[idx] = true;
    }
    std::string missing;
    if (!detail::finish_fields(out, seen, missing, Seq{})) {
      return Error("missing field `" + missing + "`");
    }
    return success();
  }
  if (c.kind == Content::Seq) {
    for (size_t i = 0; i < N; ++i) {
      if (i >= c.seq.size()) {
        return Error("invalid length " + std::to_string(i) + ", expected " + length_words<T>());
      }
      TRY(detail::field_from_content(c.seq[i], out, static_cast<int>(i), Seq{}));
    }
    if (c.seq.size() > N) return Error(long_sequence(c.seq.size(), N));
    return success();
  }
  return Error(invalid_type(c, Record<T>::expecting));
}

// ---------------------------------------------------------------------------------------
// Writing: fixed records in declared order; absent optional values as null or left out, as
// the record's `absent` says.

inline void write_value(Writer& w, const std::string& v) { w.string(v); }
inline void write_value(Writer& w, std::string_view v) { w.string(v); }
inline void write_value(Writer& w, const char* v) { w.string(v); }
inline void write_value(Writer& w, bool v) { w.boolean(v); }
inline void write_value(Writer& w, int32_t v) { w.integer(v); }
inline void write_value(Writer& w, int64_t v) { w.integer(v); }
inline void write_value(Writer& w, uint8_t v) { w.unsigned_integer(v); }
inline void write_value(Writer& w, uint16_t v) { w.unsigned_integer(v); }
inline void write_value(Writer& w, uint32_t v) { w.unsigned_integer(v); }
inline void write_value(Writer& w, uint64_t v) { w.unsigned_integer(v); }
inline void write_value(Writer& w, double v) { w.real(v); }
inline void write_value(Writer& w, const Value& v) { w.value(v); }
template <class T>
void write_value(Writer& w, const std::optional<T>& v);
template <class T>
void write_value(Writer& w, const std::vector<T>& v);
template <IsRecord T>
void write_value(Writer& w, const T& v);

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_value(Writer& w, const std::vector<T>& v) {
  w.array(v, [&w](const T& e) { write_value(w, e); });
}

template <IsRecord T>
void write_value(Writer& w, const T& v) {
  w.begin_object();
  Separator between(w);
  auto one = [&](const auto& f) {
    const auto& m = v.*(f.member);
    using M = std::decay_t<decltype(m)>;
    if constexpr (IsOptional<M>::value) {
      if (!m && absent_policy<T>() == Absent::Skip) return;
    }
    between.next();
    w.key(f.key);
    write_value(w, m);
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, Record<T>::fields);
  w.end_object();
}

template <class T>
std::string to_text(const T& v) {
  Writer w;
  write_value(w, v);
  return w.take();
}

}  // namespace tav::json
