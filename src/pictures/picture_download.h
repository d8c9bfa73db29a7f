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

struct DownloadLimits {
  std::chrono::milliseconds time = kPictureTimeLimit;
  // Shared with the decodes: the body holds its share while it grows. Null: the program's.
  DecodeBudget* budget = nullptr;
  // The caller's share of `budget`, which the body grows beyond what it already holds. Null:
  // a share of the download's own.
  DecodeBudget::Reservation* share = nullptr;
};

struct DownloadedPicture {
  std::string bytes;
  // The budget's share for `bytes`, which the decode grows by its raster; empty when the
  // caller's share holds them.
  DecodeBudget::Reservation share;
};

// A GET of an absolute http or https address with a host, following at most 10 redirects
// (http and https only, on the original's port, and to a loopback or private address only
// where the original address led), with the system's proxy settings and every content
// encoding the client decodes. The body of any status comes back. An announced length is
// reserved whole before the body is read. Errors: kFailedToSendRequest before the reply,
// kFailedToGetBytes while reading its body, which also ends a body that passes the decoder's
// memory limit once decoded, finds no room in the budget in time or ever, or is still
// arriving at the time limit; the client's own text lies beneath.
Result<DownloadedPicture> download_picture(const std::string& url,
                                           const DownloadLimits& limits = {});

}  // namespace tav::pictures
