// The download of a picture through the program's HTTP client.
#include "pictures/picture_download.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "pictures/decode_budget.h"
#include "pictures/picture_decode.h"
#include "platform/http_client.h"

namespace tav::pictures {
namespace {

using Clock = std::chrono::steady_clock;

// The first share a growing body reserves; later ones double what it holds, as the string does.
constexpr size_t kFirstShare = size_t{1} << 20;

bool is_http_with_host(const platform::Url& url) {
  const std::string scheme = url.scheme();
  return (scheme == "http" || scheme == "https") && !url.host().empty();
}

// The body and the share behind its capacity: `share` beyond what it held before.
class GrowingPicture {
 public:
  GrowingPicture(DecodeBudget::Share& share, Clock::time_point deadline)
      : share_(share), beside_(share.bytes()), deadline_(deadline) {}
  GrowingPicture(const GrowingPicture&) = delete;
  GrowingPicture& operator=(const GrowingPicture&) = delete;

  // A body whose size is known takes its whole share before its first byte: bodies that grow
  // share by share while holding one can wait on each other until none can go on.
  void expect(uint64_t length) {
    make_room(static_cast<size_t>(std::min<uint64_t>(length, kMaxPictureBytes)));
  }
  void append(std::string_view chunk) {
    const size_t needed = body_.size() + chunk.size();
    if (needed > body_share()) {
      make_room(std::min(std::max({body_share() * 2, kFirstShare, needed}),
                         std::max(kMaxPictureBytes, needed)));
    }
    body_.append(chunk);
  }
  std::string take() {
    share_.give_back_to(beside_ + body_.size());
    return std::move(body_);
  }

 private:
  size_t body_share() const { return share_.bytes() - beside_; }
  void make_room(size_t bytes) {
    if (bytes <= body_share()) return;
    auto grown = share_.grow(bytes - body_share(), deadline_, DecodeBudget::Waiting::Holding);
    // Thrown inside the client's callback, which ends the transfer with this text.
    if (!grown.ok()) throw std::runtime_error(grown.error().message());
    body_.reserve(bytes);
  }

  DecodeBudget::Share& share_;
  const size_t beside_;
  const Clock::time_point deadline_;
  std::string body_;
};

}  // namespace

Result<std::string> download_picture(const std::string& url, DecodeBudget::Share& share,
                                     std::chrono::milliseconds time) {
  // The parser would accept other schemes and relative forms; only full http(s) addresses
  // are fetched.
  auto parsed = platform::Url::parse(url);
  if (!parsed || !is_http_with_host(*parsed)) return Error(kFailedToSendRequest);
  const Clock::time_point deadline = Clock::now() + time;

  platform::HttpRequest request;
  // A redirect must not turn a picture's address into a request to a printer's raw port or to
  // another service of this machine or its network: a printer prints whatever it is sent.
  request.redirect_check = [port = parsed->port()](const platform::Url& next) -> Result<void> {
    if (!is_http_with_host(next)) return Error("redirect to a non-http address");
    if (next.port() != port) return Error("redirect to another port");
    return success();
  };
  std::set<std::string> named;  // where the picture's own address led
  request.connect_check = [&named](const platform::ConnectTarget& to) -> Result<void> {
    if (to.redirects == 0) {
      named.insert(to.address);
    } else if (to.local && named.count(to.address) == 0) {
      return Error("redirect to a local address that the picture's address did not name");
    }
    return success();
  };
  request.decompress = true;
  // A body the decoder would refuse anyway is not worth holding.
  request.max_body_bytes = kMaxPictureBytes;
  request.timeout = time;

  GrowingPicture body(share, deadline);
  bool got_head = false;
  platform::HttpHandlers handlers;
  // A server that announces much and sends nothing holds its share until the time limit.
  handlers.on_head = [&got_head, &body](const platform::HttpResponseHead& head) {
    got_head = true;
    if (head.content_length) body.expect(*head.content_length);
    return true;
  };
  handlers.on_chunk = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  const auto fetched = platform::make_http_client()->get(*parsed, request, handlers);
  if (!fetched) return fetched.error().context(got_head ? kFailedToGetBytes : kFailedToSendRequest);
  return body.take();
}

}  // namespace tav::pictures
