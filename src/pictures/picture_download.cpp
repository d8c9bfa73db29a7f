// The download of a picture through the program's HTTP client.
#include "pictures/picture_download.h"

#include "pictures/picture_decode.h"
#include "platform/http_client.h"

namespace tav::pictures {
namespace {

bool is_http_with_host(const platform::Url& url) {
  const std::string scheme = url.scheme();
  return (scheme == "http" || scheme == "https") && !url.host().empty();
}

}  // namespace

Result<std::string> download_picture(const std::string& url) {
  // The parser would accept other schemes and relative forms; only full http(s) addresses
  // are fetched.
  auto parsed = platform::Url::parse(url);
  if (!parsed || !is_http_with_host(*parsed)) return Error(kFailedToSendRequest);

  platform::HttpRequest request;
  request.redirect_check = [](const platform::Url& next) -> Result<void> {
    if (!is_http_with_host(next)) return Error("redirect to a non-http address");
    return success();
  };
  request.decompress = true;
  // A body the decoder would refuse anyway is not worth holding.
  request.max_body_bytes = kMaxPictureBytes;
  request.stall_timeout = kPictureStallTimeout;

  std::string body;
  bool got_head = false;
  platform::HttpHandlers handlers;
  handlers.on_head = [&got_head](const platform::HttpResponseHead&) {
    got_head = true;
    return true;
  };
  handlers.on_chunk = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  const auto fetched = platform::make_http_client()->get(*parsed, request, handlers);
  if (!fetched) return fetched.error().context(got_head ? kFailedToGetBytes : kFailedToSendRequest);
  return body;
}

}  // namespace tav::pictures
