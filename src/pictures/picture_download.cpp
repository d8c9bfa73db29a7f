// The libcurl download of a picture.
#include "pictures/picture_download.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tav::pictures {
namespace {

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  try {
    body->append(data, size * count);
  } catch (...) {
    return 0;  // curl reports a write error: the body could not be kept
  }
  return size * count;
}

bool is_http_url_with_host(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0';
  if (ok) ok = std::string_view(scheme) == "http" || std::string_view(scheme) == "https";
  curl_free(scheme);
  curl_free(host);
  return ok;
}

}  // namespace

Result<std::string> download_picture(const std::string& url) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // curl would guess a scheme for a bare name; only full http(s) addresses are fetched.
  if (!is_http_url_with_host(url)) return Error(kFailedToSendRequest);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error(kFailedToSendRequest);
  std::string body;
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return body;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const Error cause(message[0] != '\0' ? message : curl_easy_strerror(rc));
  // Once the final reply's status line has come, what breaks is the reading of its body.
  const bool body_error = rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE ||
                          rc == CURLE_WRITE_ERROR || rc == CURLE_BAD_CONTENT_ENCODING;
  const bool in_body = body_error && status != 0 && (status < 300 || status >= 400);
  return cause.context(in_body ? kFailedToGetBytes : kFailedToSendRequest);
}

}  // namespace tav::pictures
