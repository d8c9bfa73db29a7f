// Decoding picture files, the format recognised by its leading bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "pictures/decode_budget.h"
#include "platform/result.h"
#include "printing/ticket_images.h"

namespace tav::pictures {

// Decoding that would need more working memory than this fails.
inline constexpr size_t kMaxPictureBytes = size_t{512} << 20;

enum class PictureFormat { Unknown, Png, Jpeg, Gif, WebP, Tiff, Bmp };

PictureFormat sniff_picture_format(std::string_view bytes);

// PNG, JPEG, GIF (first frame), WebP, TIFF and BMP, in the pixel format the file holds where
// the decoder keeps it: PNG grey/colour, alpha, 8 or 16 bits; JPEG grey or RGB; the others
// 8-bit RGB or RGBA.
// Holds a share of the process-wide decode budget for the bytes and the raster while the
// raster is being made.
Result<printing::Picture> decode_picture(std::string_view bytes);

// A picture wider than the paper sampled down exactly as the renderer fits it (nearest
// neighbour, the same rows and columns), in its own pixel format; others as they are.
printing::Picture sample_to_paper(printing::Picture picture);

// decode_picture, then sample_to_paper before the budget is given back: a print holds only
// the few dots it prints for each picture, not the full raster, until its job ends.
Result<printing::Picture> decode_ticket_picture(std::string_view bytes);

// What a decode holds of a budget: the file's bytes and, once the header gives its size, the
// raster beside them.
struct DecodeShare {
  DecodeBudget& budget;
  // The caller's share: `beside` bytes that it holds for itself (a print request's text) and
  // the file's bytes, which the decode grows by the raster when that needs no wait, and which
  // the caller gives back.
  DecodeBudget::Reservation& held;
  // While the decode waits for room for its raster, what `held` holds beyond `beside` is given
  // back and the file's bytes are held outside the budget, or dropped by `drop`; `again` then
  // gives the bytes to decode, made again (none: the same), and the decode starts over.
  std::function<void()> drop;
  std::function<std::string_view()> again;
  size_t beside = 0;
  // The latest a wait for room may end.
  DecodeBudget::Clock::time_point deadline = DecodeBudget::Clock::time_point::max();
};

// decode_ticket_picture within `share`.
Result<printing::Picture> decode_ticket_picture(std::string_view bytes, DecodeShare& share);

}  // namespace tav::pictures
