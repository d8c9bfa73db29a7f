// A read JSON value held aside with everything the typed readers need: members in document
// order (duplicates kept) and the three number kinds apart. Tagged records read from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"

namespace tav::json {

struct ContentMember;

struct Content {
  enum Kind { Null, Bool, U64, I64, F64, String, Seq, Map } kind = Null;
  bool b = false;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<Content> seq;
  std::vector<ContentMember> map;  // members in document order, repeats kept
};

struct ContentMember {
  std::string first;  // the key
  Content second;     // the value
};

// Reads any value at the reader's position (nesting counts against the limit).
bool read_content(Reader& r, Content& out);

// "null", "boolean `true`", "integer `5`", "floating point `2.0`", "string \"x\"",
// "sequence", "map".
std::string unexpected_content(const Content& c);

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const Content& c, std::string_view expected);

}  // namespace tav::json
