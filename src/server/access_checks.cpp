// The Host, restricted-path, preflight and content-type predicates.
#include "server/access_checks.h"

#include <array>
#include <string>

#include "platform/lowercase.h"

namespace tav::server {
namespace {

using platform::ascii_iequals;

// RFC 9110 token characters.
bool is_tchar(char c) {
  // Explicit ranges keep the test independent of the locale and refuse bytes from 0x80 up. The
  // search below also refuses a zero byte, as the view leaves out the literal's terminator.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Refusing the empty string is what makes the callers reject an empty list piece, parameter name
// or unquoted value.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// The result is a view into `s`, empty when `s` holds nothing but `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks) {
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

bool is_allowed_host(std::string_view host, uint16_t port) {
  std::string_view name = host;
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    // The port is compared as text, so with port 8080 "localhost:8080" passes while "localhost:"
    // and "localhost:08080" fail.
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    name = host.substr(0, colon);
  }
  return name == "127.0.0.1" || ascii_iequals(name, "localhost");
}

bool is_origin_restricted_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::string_view first = path.substr(1);
  // Cuts out the whole first segment, so "/api" and "/api/x" match but "/apix" does not. Without a
  // second slash, find gives npos and substr keeps everything.
  first = first.substr(0, first.find('/'));
  return first == "print" || first == "open-drawer" || first == "api";
}

bool is_allowed_request_method(std::string_view method) {
  return method == "GET" || method == "POST";
}

bool are_allowed_request_headers(std::string_view list) {
  for (char c : list) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u < 0x7f))) return false;
  }
  // Each round drops one piece and its comma. An empty list or a trailing comma leaves an empty
  // piece, which fails is_token; repeating the name, as in "content-type, Content-Type", is
  // accepted.
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view piece = trim(list.substr(0, comma), " ");
    if (!is_token(piece) || !ascii_iequals(piece, "content-type")) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

bool is_json_content_type(std::string_view value) {
  const size_t semi = value.find(';');
  const std::string_view essence = trim(value.substr(0, semi), " \t");
  const size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!ascii_iequals(type, "application") || !ascii_iequals(subtype, "json")) return false;
  if (semi == std::string_view::npos) return true;
  // Parameters: name=value pairs, the value a token or a quoted string.
  std::string_view rest = value.substr(semi + 1);
  // Each round starts just after a semicolon. For "application/json; charset=utf-8" the name is
  // "charset", the value "utf-8", and no further semicolon ends the loop with true. A lone
  // trailing semicolon is accepted, but ";;" fails for want of an equals sign.
  while (!rest.empty()) {
    rest = trim(rest, " \t");
    if (rest.empty()) return true;
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return false;
    if (!is_token(trim(rest.substr(0, eq), " \t"))) return false;
    rest.remove_prefix(eq + 1);
    // Blanks after the equals sign are not skipped before this test, so a quoted value must follow
    // it directly; otherwise the quote reaches is_token and fails.
    if (!rest.empty() && rest.front() == '"') {
      size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // Steps over the escaped character so that \" does not close the string. A backslash at
        // the very end pushes i past the size, which the check below treats as unterminated,
        // before remove_prefix could overrun.
        if (rest[i] == '\\') ++i;
      }
      if (i >= rest.size()) return false;
      rest.remove_prefix(i + 1);
      rest = trim(rest, " \t");
      if (rest.empty()) return true;
      if (rest.front() != ';') return false;
      rest.remove_prefix(1);
    } else {
      const size_t next = rest.find(';');
      if (!is_token(trim(rest.substr(0, next), " \t"))) return false;
      if (next == std::string_view::npos) return true;
      rest.remove_prefix(next + 1);
    }
  }
  return true;
}

}  // namespace tav::server
