// Fetching one picture by its address.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "pictures/decode_budget.h"
#include "pictures/picture_decode.h"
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
// encoding the client decodes. The body of any status comes back. The body's buffer grows
// `share` beyond what it holds before it is allocated, an announced length whole before the
// first byte (never past `limit`, as a compressed body announces its compressed length),
// holding while it waits for room, as its bytes so far stay in memory; a buffer the bytes move
// out of stays counted until they have moved. Once the body is whole, `share` holds its
// buffer more: the string's capacity, not just its size. Errors: kFailedToSendRequest before the
// reply, kFailedToGetBytes while reading its body, which also ends a body that passes `limit` (the
// decoder's memory limit) once decoded, finds no room in the budget in time or ever, or is still
// arriving after `time`; the client's own text lies beneath.
Result<std::string> download_picture(const std::string& url, DecodeBudget::Share& share,
                                     std::chrono::milliseconds time = kPictureTimeLimit,
                                     size_t limit = kMaxPictureBytes);

}  // namespace tav::pictures
