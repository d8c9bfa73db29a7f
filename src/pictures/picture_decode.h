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
// 8-bit RGB or RGBA. The bytes and the raster are counted in a share of the program's budget
// of their own while the raster is being made.
Result<printing::Picture> decode_picture(std::string_view bytes);

// A picture wider than the paper sampled down exactly as the renderer fits it (nearest
// neighbour, the same rows and columns), in its own pixel format; others as they are.
printing::Picture sample_to_paper(printing::Picture picture);

// decode_picture, then sample_to_paper before the budget is given back: a print holds only
// the few dots it prints for each picture, not the full raster, until its job ends.
Result<printing::Picture> decode_ticket_picture(std::string_view bytes);

// The file's bytes that a decode reads. While the decode waits for room for its raster they
// are held outside the budget, or let go of by `drop` (when set) and made again by `bytes`.
struct PictureFile {
  std::function<std::string_view()> bytes;
  std::function<void()> drop;
};

// decode_ticket_picture, the raster's room taken in `share` on top of what it holds (the
// file's bytes among it). When there is none at once, the share lets go of all it holds while
// it waits, until `deadline`, and gets it back with the raster's; the decode then starts over.
Result<printing::Picture> decode_ticket_picture(const PictureFile& file, DecodeBudget::Share& share,
                                                DecodeBudget::Clock::time_point deadline);

}  // namespace tav::pictures
