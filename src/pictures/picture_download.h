// Fetching one picture by its address.
#pragma once

#include <chrono>
#include <string>

#include "platform/result.h"

namespace tav::pictures {

inline constexpr const char* kFailedToSendRequest = "Failed to send request";
inline constexpr const char* kFailedToGetBytes = "Failed to get bytes";

// A download that receives nothing for this long is abandoned, as the installer's is.
inline constexpr std::chrono::seconds kPictureStallTimeout{60};

// A GET of an absolute http or https address with a host, following at most 10 redirects
// (http and https only), with the system's proxy settings and every content encoding the
// client decodes. The body of any status comes back. Errors: kFailedToSendRequest before the
// reply, kFailedToGetBytes while reading its body, which also ends a body that passes the
// decoder's memory limit once decoded or that stalls for kPictureStallTimeout; the client's
// own text lies beneath.
Result<std::string> download_picture(const std::string& url);

}  // namespace tav::pictures
