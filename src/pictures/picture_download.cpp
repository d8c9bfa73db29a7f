// The download of a picture through the program's HTTP client.
#include "pictures/picture_download.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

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

// The body and the budget's shares behind its capacity.
class GrowingPicture {
 public:
  GrowingPicture(DecodeBudget& budget, Clock::time_point deadline)
      : budget_(budget), deadline_(deadline) {}

  void append(std::string_view chunk) {
    if (body_.size() + chunk.size() > held_) {
      make_room(std::min(std::max({held_ * 2, kFirstShare, body_.size() + chunk.size()}),
                         std::max(kMaxPictureBytes, body_.size() + chunk.size())));
    }
    body_.append(chunk);
  }
  std::string take() { return std::move(body_); }

 private:
  void make_room(size_t bytes) {
    if (bytes <= held_) return;
    auto share = budget_.reserve_until(bytes - held_, deadline_);
    // Thrown inside the client's callback, which ends the transfer with this text.
    if (!share) throw std::runtime_error("no room in the picture memory budget in time");
    held_ = bytes;
    shares_.push_back(std::move(*share));
    body_.reserve(bytes);
  }

  DecodeBudget& budget_;
  const Clock::time_point deadline_;
  std::string body_;
  size_t held_ = 0;
  std::vector<DecodeBudget::Reservation> shares_;
};

}  // namespace

Result<std::string> download_picture(const std::string& url, const DownloadLimits& limits) {
  // The parser would accept other schemes and relative forms; only full http(s) addresses
  // are fetched.
  auto parsed = platform::Url::parse(url);
  if (!parsed || !is_http_with_host(*parsed)) return Error(kFailedToSendRequest);
  const Clock::time_point deadline = Clock::now() + limits.time;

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
  request.timeout = limits.time;

  GrowingPicture body(limits.budget != nullptr ? *limits.budget : decode_budget(), deadline);
  bool got_head = false;
  platform::HttpHandlers handlers;
  // The announced length is not reserved: a server may announce much and send nothing.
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
  // The decode that follows reserves its own share; the bytes go with it.
  return body.take();
}

}  // namespace tav::pictures
