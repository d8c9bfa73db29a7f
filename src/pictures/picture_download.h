// Fetching one picture by its address.
#pragma once

#include <string>

#include "platform/result.h"

namespace tav::pictures {

inline constexpr const char* kFailedToSendRequest = "Failed to send request";
inline constexpr const char* kFailedToGetBytes = "Failed to get bytes";

// A GET of an absolute http or https address with a host, following at most 10 redirects
// (http and https only), with no time-out and the system's proxy settings. The body of any
// status comes back. Errors: kFailedToSendRequest before the reply, kFailedToGetBytes while
// reading its body; the client's own text lies beneath.
Result<std::string> download_picture(const std::string& url);

}  // namespace tav::pictures
