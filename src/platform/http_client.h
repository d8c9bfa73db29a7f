// The HTTP client: parsed URLs and streamed GET requests over the system's TLS (libcurl).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

typedef struct Curl_URL CURLU;

namespace tav::platform {

// An absolute URL as libcurl's URL parser understands it. The transfer is handed this same
// parsed handle, so the host a caller checked is the host that is connected to.
class Url {
 public:
  // Fails with the parser's description of the error (for example "Bad scheme").
  static Result<Url> parse(const std::string& text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  // Lower-cased, as the scheme is case-insensitive.
  std::string scheme() const;
  // As the parser holds it (percent-escapes decoded, letter case kept); empty when none.
  std::string host() const;
  // The path without query and fragment, still percent-encoded; "/" at least for http(s).
  std::string path() const;
  // The port written in the URL; empty when none is, or when it is the scheme's default.
  std::string port() const;
  std::string text() const;

  // The URL that `reference` (a redirect's Location, absolute or relative) names from here.
  Result<Url> resolve(const std::string& reference) const;

  CURLU* handle() const { return handle_; }

 private:
  explicit Url(CURLU* handle) : handle_(handle) {}
  CURLU* handle_ = nullptr;
};

// The status line and announced length of the response that a request ended on.
struct HttpResponseHead {
  long status = 0;
  std::optional<uint64_t> content_length;
};

// Decides whether a redirect may be followed to `next`; a refusal ends the request with it.
using RedirectCheck = std::function<Result<void>(const Url& next)>;

// Where one connection of a request is about to go, before it is opened.
struct ConnectTarget {
  int redirects = 0;    // 0 for the request's own address
  std::string address;  // numeric, as inet_ntop writes it
  uint16_t port = 0;
  bool local = false;  // is_local_address(address)
};
// Decides whether the connection may be opened; a refusal ends the request with it.
using ConnectCheck = std::function<Result<void>(const ConnectTarget& target)>;

// Loopback, private (RFC 1918, unique local), link-local, unspecified and carrier-grade NAT
// addresses: those that reach this machine or its own network. IPv4-mapped IPv6 counts as its
// IPv4 address. A text that is no numeric address is not local.
bool is_local_address(const std::string& address);

struct HttpRequest {
  // The whole request, redirects included; none waits for ever.
  std::optional<std::chrono::milliseconds> timeout;
  // Abandons a transfer that receives nothing for this long (a stalled download).
  std::optional<std::chrono::seconds> stall_timeout;
  // Certificate authorities to trust instead of the system's.
  std::optional<std::filesystem::path> ca_file;
  // Without a check, redirects are not followed: the redirect response is the answer.
  RedirectCheck redirect_check;
  // Without a check, every address the request resolves to may be connected to.
  ConnectCheck connect_check;
  // Offers every content encoding libcurl decodes; the handlers get the decoded bytes.
  bool decompress = false;
  // Fails the request once the final response's body, after decoding, passes this size.
  std::optional<uint64_t> max_body_bytes;
  static constexpr int kMaxRedirects = 10;
};

// What the caller does with the answer as it arrives. Returning false from either stops the
// transfer at once; the request then ends successfully.
struct HttpHandlers {
  std::function<bool(const HttpResponseHead&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends GET for `url` and delivers the final response's head, then its body chunk by chunk.
  // Fails with the client's error text when the request cannot be sent, no response arrives,
  // a redirect is refused, the body breaks off, stalls or passes `max_body_bytes` (the caller
  // knows which side of the head from whether on_head was called).
  virtual Result<void> get(const Url& url, const HttpRequest& request,
                           const HttpHandlers& handlers) = 0;
};

// A fresh client on libcurl with default settings (proxies from the environment).
std::unique_ptr<HttpClient> make_http_client();

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view http_reason_phrase(long status);

}  // namespace tav::platform
