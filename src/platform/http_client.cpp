// The libcurl HTTP client: one easy handle per request, redirects followed hop by hop.
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/lowercase.h"

namespace tav::platform {
namespace {

// Runs streamed GET requests on libcurl and parses the URLs and addresses they need.
// CurlHttpClient::get gives each hop a fresh easy handle and a Hop; on_open_socket, on_header and
// on_body record in it while curl_easy_perform runs, and get then reads it to tell a wanted stop
// from a failure. A redirect is resolved against the current Url, put to the caller's check and
// requested in the next round.
constexpr unsigned int kUrlFlags = CURLU_NON_SUPPORT_SCHEME;

// Threads may make clients at the same time; call_once has one of them run the start-up while the
// others wait for it.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl allocates the text, so it is copied and then released with curl_free. A part that the
// URL lacks comes out empty, just like a failed read.
std::string url_part(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && ascii_iequals(line.substr(0, prefix.size()), prefix);
}

// Returns a view into `s`, valid only as long as its bytes. A bare "\r\n" trims to nothing, which
// is how on_header recognises the end of the headers.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// One hop of a request: what the callbacks learnt while libcurl ran.
struct Hop {
  CURL* easy = nullptr;
  const HttpHandlers* handlers = nullptr;
  bool follow_redirects = false;
  // The Location value as the server sent it, possibly relative; get resolves it.
  std::string location;
  // Set once a final response's head is complete. Until then on_body refuses data; afterwards
  // on_header ignores further lines.
  bool head_delivered = false;
  bool redirecting = false;
  // A handler returned false: get reports success although libcurl reports a write error.
  bool stopped = false;
  std::optional<uint64_t> max_body_bytes;
  uint64_t body_bytes = 0;
  // The text of a refusal, an exceeded limit or an exception in a callback; when not empty, it
  // becomes the request's error.
  std::string callback_error;
  // Set together with the on_open_socket hook, which therefore dereferences it without a test.
  const ConnectCheck* connect_check = nullptr;
  int redirects = 0;
};

// Asked before every connection: the check sees the address actually connected to, after
// the name was resolved, so a name cannot hide where the request goes.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* hop = static_cast<Hop*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    ConnectTarget target;
    target.redirects = hop->redirects;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      target.port = ntohs(in->sin_port);
    } else if (address->family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      target.port = ntohs(in6->sin6_port);
    }
    target.address = text;
    target.local = is_local_address(target.address);
    // An exception must not unwind through libcurl's C frames, so its text is kept for get to
    // return.
    try {
      auto allowed = (*hop->connect_check)(target);
      if (!allowed.ok()) {
        hop->callback_error = allowed.error().message();
        return CURL_SOCKET_BAD;
      }
    } catch (const std::exception& e) {
      hop->callback_error = e.what();
      return CURL_SOCKET_BAD;
    }
  }
  // Close-on-exec keeps the connection out of any program this process starts.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // Trailer fields after a chunked body come through here too; they start no new response.
  if (hop->head_delivered) return n;
  try {
    if (starts_with_nocase(line, "HTTP/")) {
      // A new status line starts a new header block, so a Location from an earlier informational
      // response is dropped.
      hop->location.clear();
    } else if (starts_with_nocase(line, "location:")) {
      // "location:" is 9 characters long, so "Location: /b\r\n" leaves "/b".
      hop->location = std::string(trim(line.substr(9)));
    } else if (trim(line).empty()) {
      long status = 0;
      curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) return n;  // an informational response; the real one follows
      // Without a redirect check or a Location value, a 302 is delivered to the handlers like any
      // other answer.
      if (hop->follow_redirects && is_redirect_status(status) && !hop->location.empty()) {
        hop->redirecting = true;
        // A count other than `n` makes libcurl end with CURLE_WRITE_ERROR; `redirecting` tells get
        // that this was intended.
        return 0;  // the redirect's own body is of no use
      }
      HttpResponseHead head;
      head.status = status;
      curl_off_t length = -1;
      if (curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length >= 0) {
        head.content_length = static_cast<uint64_t>(length);
      }
      // Set before the handler runs: if on_head stops the transfer, get still has to see that a
      // response arrived.
      hop->head_delivered = true;
      if (hop->handlers->on_head && !hop->handlers->on_head(head)) {
        hop->stopped = true;
        return 0;
      }
    }
  } catch (const std::exception& e) {
    hop->callback_error = e.what();
    return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  if (hop->redirecting || !hop->head_delivered) return 0;
  hop->body_bytes += n;
  // The limit itself is allowed: with a limit of 10, chunks of 6 and 4 bytes pass, and one more
  // byte fails the request without reaching on_chunk.
  if (hop->max_body_bytes && hop->body_bytes > *hop->max_body_bytes) {
    hop->callback_error =
        "the response body is larger than " + std::to_string(*hop->max_body_bytes) + " bytes";
    return 0;
  }
  try {
    if (hop->handlers->on_chunk && !hop->handlers->on_chunk(std::string_view(data, n))) {
      hop->stopped = true;
      return 0;
    }
  } catch (const std::exception& e) {
    hop->callback_error = e.what();
    return 0;
  }
  return n;
}

class CurlHttpClient final : public HttpClient {
 public:
  Result<void> get(const Url& url, const HttpRequest& request,
                   const HttpHandlers& handlers) override {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    // Fixed once for all hops: with a timeout of 5 s, a first hop that takes 2 s leaves 3 s for
    // the rest.
    if (request.timeout) deadline = Clock::now() + *request.timeout;

    Url current = url;
    for (int redirects = 0;; ++redirects) {
      std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                               &curl_easy_cleanup);
      if (!easy) return Error("cannot create an HTTP transfer");
      Hop hop;
      hop.easy = easy.get();
      hop.handlers = &handlers;
      hop.follow_redirects = static_cast<bool>(request.redirect_check);
      hop.max_body_bytes = request.max_body_bytes;
      hop.redirects = redirects;
      char error_text[CURL_ERROR_SIZE] = {};

      CURL* e = easy.get();
      // libcurl uses this handle without taking it over, so `current` must stay unchanged until
      // the transfer ends.
      curl_easy_setopt(e, CURLOPT_CURLU, current.handle());
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      // Keeps libcurl from using signals for its timeouts, which would disturb a program with
      // several threads.
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      // Url accepts schemes that libcurl cannot transfer; this limits requests to these two.
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
      // The loop follows redirects itself, so that redirect_check sees each target before it is
      // requested.
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
      // Otherwise a proxy's reply to CONNECT would reach on_header and pass for the server's
      // response.
      curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
      curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
      curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
      if (request.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file->c_str());
      if (request.decompress) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
      if (request.connect_check) {
        hop.connect_check = &request.connect_check;
        curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
        curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &hop);
      }
      if (request.stall_timeout) {
        // Less than 1 byte per second over the whole stall time counts as a stall.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.stall_timeout->count()));
      }
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        // Must return here: libcurl reads a timeout of 0 as no limit at all.
        if (left.count() <= 0) return Error("Timeout was reached");
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      }

      CURLcode rc = curl_easy_perform(e);
      // Comes before the result code, because libcurl would describe a callback's refusal only as
      // a general write or connection error.
      if (!hop.callback_error.empty()) return Error(hop.callback_error);
      // The flags matter as well as the code, since a write error alone does not show that the
      // stop was wanted.
      const bool stopped_by_us = rc == CURLE_WRITE_ERROR && (hop.stopped || hop.redirecting);
      if (rc != CURLE_OK && !stopped_by_us) {
        // libcurl does not fill the buffer for every failure; the general text of the code then
        // stands in.
        return Error(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc));
      }
      if (!hop.redirecting) {
        if (!hop.head_delivered) return Error("the server sent no response");
        return success();
      }
      // `redirects` counts those already followed: at 9 the tenth is still allowed, at 10 the
      // request fails.
      if (redirects + 1 > HttpRequest::kMaxRedirects) {
        return Error("too many redirects (more than " + std::to_string(HttpRequest::kMaxRedirects) +
                     ")");
      }
      // Resolved against the hop that sent it, not the first URL: from path /a/b, "c" leads to
      // /a/c.
      auto next = current.resolve(hop.location);
      if (!next) return next.error().context("invalid redirect address");
      TRY(request.redirect_check(*next));
      current = next.take();
    }
  }
};

struct Reason {
  long status;
  std::string_view phrase;
};

// http_reason_phrase searches from the top, so the order is free, but of two rows with one status
// only the first would count.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// The URL parser needs none of libcurl's global start-up (nor the TLS library's, which
// leaves per-thread state behind on a pool thread that ends); only transfers do.
Result<Url> Url::parse(const std::string& text) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return Error("out of memory");
  // The flag lets URLs with schemes unknown to libcurl parse too, so callers can read scheme() and
  // decide. A fresh handle has no base, so a relative text fails.
  CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), kUrlFlags);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(handle);
    return Error(curl_url_strerror(rc));
  }
  // The Url now owns the handle and its destructor frees it; the error path above has to free it
  // by hand.
  return Url(handle);
}

Url::Url(const Url& other) : handle_(curl_url_dup(other.handle_)) {}
// The duplicate is made first and then swapped in; the old handle is freed when `copy` goes out of
// scope.
Url& Url::operator=(const Url& other) {
  if (this != &other) {
    Url copy(other);
    std::swap(handle_, copy.handle_);
  }
  return *this;
}
// The source is left with a null handle, which the destructor skips; assign to it before using it
// again.
Url::Url(Url&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
// Swapping hands the old handle to `other`, which frees it when destroyed.
Url& Url::operator=(Url&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}
Url::~Url() {
  if (handle_ != nullptr) curl_url_cleanup(handle_);
}

std::string Url::scheme() const { return ascii_lower(url_part(handle_, CURLUPART_SCHEME)); }
std::string Url::host() const { return url_part(handle_, CURLUPART_HOST); }
std::string Url::path() const { return url_part(handle_, CURLUPART_PATH); }
// Only the scheme's own default is hidden: 443 is dropped under https but returned under http.
std::string Url::port() const {
  std::string port = url_part(handle_, CURLUPART_PORT);
  const std::string s = scheme();
  if ((s == "http" && port == "80") || (s == "https" && port == "443")) return {};
  return port;
}
std::string Url::text() const { return url_part(handle_, CURLUPART_URL); }

Result<Url> Url::resolve(const std::string& reference) const {
  // Works on a duplicate, because setting a relative reference rewrites the handle, and this Url
  // must stay as it is.
  CURLU* handle = curl_url_dup(handle_);
  if (handle == nullptr) return Error("out of memory");
  CURLUcode rc = curl_url_set(handle, CURLUPART_URL, reference.c_str(), kUrlFlags);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(handle);
    return Error(curl_url_strerror(rc));
  }
  return Url(handle);
}

bool is_local_address(const std::string& address) {
  in6_addr v6{};
  in_addr v4{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      // The last 4 of the 16 bytes hold the IPv4 address, already in network order, so the IPv4
      // test below can judge it.
      std::memcpy(&v4, v6.s6_addr + 12, 4);
    } else {
      const uint8_t* b = v6.s6_addr;
      return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) ||
             (b[0] & 0xFE) == 0xFC ||                  // fc00::/7, unique local
             (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);  // fe80::/10, link-local
    }
  } else if (::inet_pton(AF_INET, address.c_str(), &v4) != 1) {
    return false;
  }
  const uint32_t a = ntohl(v4.s_addr);
  // Compares the top `bits` bits, hence the host byte order above. For 0xAC100000 with 12 bits,
  // both sides shift by 20: 0xAC140101 gives 0xAC1 and matches, 0xAC200101 gives 0xAC2 and does
  // not. `bits` must be 1 to 32, as a shift by 32 is undefined.
  auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  // In order: 0/8, 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16 (link-local) and 100.64/10
  // (carrier-grade NAT).
  return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) ||
         in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10);
}

std::unique_ptr<HttpClient> make_http_client() {
  // Has to precede the first transfer; get itself does not start libcurl up.
  ensure_curl_initialised();
  return std::make_unique<CurlHttpClient>();
}

std::string_view http_reason_phrase(long status) {
  for (const Reason& r : kReasons) {
    if (r.status == status) return r.phrase;
  }
  return "<unknown status code>";
}

}  // namespace tav::platform
