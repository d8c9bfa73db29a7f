// Fetching one picture by its address.
#pragma once

#include <chrono>
#include <string>

#include "pictures/decode_budget.h"
#include "platform/result.h"

namespace tav::pictures {

inline constexpr const char* kFailedToSendRequest = "Failed to send request";
inline constexpr const char* kFailedToGetBytes = "Failed to get bytes";

// The whole download, redirects and waiting for memory included. A ticket's pictures are logos
// of a few kilobytes and the print waits for them: a till that prints nothing for half a
// minute is already taken for broken, while 30 s still bring a picture of a few hundred
// megabytes over a local network.
inline constexpr std::chrono::seconds kPictureTimeLimit{30};

// A GET of an absolute http or https address with a host, following at most 10 redirects
// (http and https only, on the original's port, and to a loopback or private address only
// where the original address led), with the system's proxy settings and every content
// encoding the client decodes. The body of any status comes back. The body grows `share`
// beyond what it holds as it comes, an announced length whole before its first byte, holding
// while it waits for room, as its bytes so far stay in memory; once it is whole, `share` holds
// exactly its size more. Errors: kFailedToSendRequest before the reply, kFailedToGetBytes while
// reading its body, which also ends a body that passes the decoder's memory limit once
// decoded, finds no room in the budget in time or ever, or is still arriving after `time`; the
// client's own text lies beneath.
Result<std::string> download_picture(const std::string& url, DecodeBudget::Share& share,
                                     std::chrono::milliseconds time = kPictureTimeLimit);

}  // namespace tav::pictures
