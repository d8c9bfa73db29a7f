// The connectivity probe: any HTTP response from any endpoint means the internet answers.
#include "commands/connectivity.h"

#include <build_settings.h>

#include <iterator>

#include "platform/http_client.h"

namespace tav::commands {
namespace {

bool endpoint_answers(platform::HttpClient& client, const std::string& endpoint,
                      const ConnectivityProbe& probe) {
  auto url = platform::Url::parse(endpoint);
  if (!url) return false;
  platform::HttpRequest request;
  request.timeout = probe.timeout;
  request.ca_file = probe.ca_file;
  bool answered = false;
  platform::HttpHandlers handlers;
  // Whatever the status, a response is an answer; its body is not read.
  handlers.on_head = [&](const platform::HttpResponseHead&) {
    answered = true;
    return false;
  };
  auto got = client.get(*url, request, handlers);
  return got.ok() && answered;
}

}  // namespace

ConnectivityProbe default_connectivity_probe() {
  return ConnectivityProbe{
      {std::begin(settings::kConnectivityEndpoints), std::end(settings::kConnectivityEndpoints)}};
}

Result<std::string> check_internet_connectivity() {
  return check_internet_connectivity(default_connectivity_probe());
}

Result<std::string> check_internet_connectivity(const ConnectivityProbe& probe) {
  auto client = platform::make_http_client();
  for (const std::string& endpoint : probe.endpoints) {
    if (endpoint_answers(*client, endpoint, probe)) return std::string("true");
  }
  return std::string("false");
}

}  // namespace tav::commands
