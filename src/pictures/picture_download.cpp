// The download of a picture through the program's HTTP client.
#include "pictures/picture_download.h"

#include <algorithm>
#include <bit>
#include <set>
#include <stdexcept>

#include "pictures/decode_budget.h"
#include "pictures/picture_decode.h"
#include "platform/http_client.h"

namespace tav::pictures {
namespace {

using Clock = std::chrono::steady_clock;

// The first buffer a body of unknown length takes; later ones are powers of two, so that a body
// that reaches the limit has doubled to it and no step to it is a sliver.
constexpr size_t kFirstBuffer = size_t{1} << 20;

bool is_http_with_host(const platform::Url& url) {
  const std::string scheme = url.scheme();
  return (scheme == "http" || scheme == "https") && !url.host().empty();
}

// The body and the share behind its buffer: `share` beyond what it held before. What counts is
// the buffer's capacity, not the body's size, and it is granted before it is allocated; while the
// bytes so far move to a larger buffer both buffers are held, and both are counted.
class GrowingPicture {
 public:
  GrowingPicture(DecodeBudget::Share& share, Clock::time_point deadline, size_t limit)
      : share_(share), beside_(share.bytes()), deadline_(deadline), limit_(limit) {}
  GrowingPicture(const GrowingPicture&) = delete;
  GrowingPicture& operator=(const GrowingPicture&) = delete;

  // A body whose size is known takes its whole buffer before its first byte: bodies that grow
  // buffer by buffer while holding one can wait on each other until none can go on. A
  // compressed body announces its compressed length, which says nothing of what it decodes to:
  // whatever the length, no more than the limit is taken for it.
  void expect(uint64_t length) { move_to(static_cast<size_t>(std::min<uint64_t>(length, limit_))); }
  void append(std::string_view chunk) {
    const size_t needed = body_.size() + chunk.size();
    if (needed > body_.capacity()) {
      move_to(std::min(std::max(kFirstBuffer, std::bit_ceil(needed)), std::max(limit_, needed)));
    }
    body_.append(chunk);
  }
  // The share goes on holding the buffer's capacity, beyond the body's size when its length
  // was not announced: that memory is the string's.
  std::string take() { return std::move(body_); }

 private:
  // Moves the bytes so far to a buffer of `capacity`, once the share holds it beside the one
  // they leave.
  void move_to(size_t capacity) {
    if (capacity <= body_.capacity()) return;
    // The reserve of an empty string allocates what it is asked and the terminator, except
    // below twice its own room, where libstdc++ takes that twice; growing a string that holds
    // bytes may double its capacity, which the share would not hold.
    capacity = std::max(capacity, 2 * std::string().capacity());
    auto grown = share_.grow(capacity + 1, deadline_, DecodeBudget::Waiting::Holding);
    // Thrown inside the client's callback, which ends the transfer with this text.
    if (!grown.ok()) throw std::runtime_error(grown.error().message());
    {
      std::string next;
      next.reserve(capacity);
      next.append(body_);
      body_.swap(next);
    }
    held_ = capacity + 1;
    share_.give_back_to(beside_ + held_);
  }

  DecodeBudget::Share& share_;
  const size_t beside_;
  const Clock::time_point deadline_;
  const size_t limit_;
  std::string body_;
  size_t held_ = 0;  // the body's buffer, counted in the share; none yet
};

}  // namespace

Result<std::string> download_picture(const std::string& url, DecodeBudget::Share& share,
                                     std::chrono::milliseconds time, size_t limit) {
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
  request.max_body_bytes = limit;
  request.timeout = time;

  GrowingPicture body(share, deadline, limit);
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
