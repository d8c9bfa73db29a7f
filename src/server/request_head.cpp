// Reading the header fields that the gate needs.
#include "server/request_head.h"

#include <boost/beast/core/string.hpp>

namespace tav::server {
namespace {

namespace http = boost::beast::http;

// An absent field gives nullopt, a present but blank one an empty view. When a field is repeated,
// find() yields the first, and the view points into the header's own storage.
std::optional<std::string_view> field_value(const http::request_header<>& h, http::field f) {
  auto it = h.find(f);
  if (it == h.end()) return std::nullopt;
  const auto v = it->value();
  return std::string_view(v.data(), v.size());
}

}  // namespace

RequestHead view_head(const http::request_header<>& header) {
  RequestHead head;
  const auto method = header.method_string();
  head.method = std::string_view(method.data(), method.size());
  const auto target = header.target();
  head.target = std::string_view(target.data(), target.size());
  // Counted separately because field_value shows one Host even when the request sends two; the
  // gate refuses any count above 1.
  head.host_count = static_cast<int>(header.count(http::field::host));
  head.host = field_value(header, http::field::host);
  head.origin = field_value(header, http::field::origin);
  head.content_type = field_value(header, http::field::content_type);
  head.request_method = field_value(header, http::field::access_control_request_method);
  head.request_headers = field_value(header, http::field::access_control_request_headers);
  return head;
}

bool expects_continue(const http::request_header<>& header) {
  auto v = field_value(header, http::field::expect);
  // The comparison ignores case, so "100-Continue" counts too; a request without the field gives
  // false.
  return v && boost::beast::iequals(*v, "100-continue");
}

}  // namespace tav::server
