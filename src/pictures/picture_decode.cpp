// The decoders behind decode_picture, each on its maintained library.
#include "pictures/picture_decode.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "pictures/decode_budget.h"
#include "printing/raster.h"

namespace tav::pictures {
namespace {

using printing::Picture;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Two 32-bit sides cannot overflow the 64-bit product, and the limit is divided rather than the
// product multiplied again: a limit of 100 bytes at 7 per pixel would allow 14 pixels. A zero side
// is refused too, so the decoders never go on with an empty raster.
bool fits(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return false;
  return width * height <= kMaxPictureBytes / bytes_per_pixel;
}

Error too_big() { return Error("picture exceeds the memory limit"); }

// The room a decode takes for its raster in its share, on top of the file's bytes that the
// share holds already, once the header gives the raster's size and before it is allocated.
struct Working {
  DecodeBudget::Share& share;
  size_t raster_room = 0;
  // Set when the raster did not fit at once: what more it needs.
  std::optional<size_t> short_of;
  // False when the decode must stop and start over once the caller has made room.
  bool need(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
    // The decoders call fits first, so an absurd header is turned away before its size is asked of
    // the share. A 1000 by 1000 picture at 3 bytes per pixel asks for 3,000,000 bytes here.
    const size_t raster = width * height * bytes_per_pixel;
    if (raster <= raster_room || share.grow_now(raster - raster_room)) {
      raster_room = std::max(raster_room, raster);
      return true;
    }
    // The share is unchanged when grow_now fails, so this difference is just what decode_within
    // must wait for before its second pass.
    short_of = raster - raster_room;
    return false;
  }
};

// Only ends the first pass: decode_within looks at short_of, not at this text, and drops the
// result before it tries again.
Error waits_for_room() { return Error("waiting for room in the picture memory budget"); }

// Uses libpng's simplified API: the begin call reads the header alone, which leaves time to check
// size and room before the samples are allocated. The early returns between begin and finish must
// free the image themselves.
Result<Picture> decode_png(std::string_view bytes, Working& work) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return Error(image.message);
  }
  // Clearing the colour-map flag makes libpng expand a palette picture to plain colour samples, so
  // the channel count and size below describe real pixels and no map has to be passed to the
  // finish call.
  image.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_COLORMAP);
  Picture p;
  p.width = image.width;
  p.height = image.height;
  p.channels = static_cast<uint8_t>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
  // The linear flag is how libpng marks 16-bit samples; they take two bytes each, hence depth / 8
  // in the sizes.
  p.depth = (image.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
  if (!fits(p.width, p.height, uint64_t{p.channels} * (p.depth / 8))) {
    png_image_free(&image);
    return too_big();
  }
  if (!work.need(p.width, p.height, uint64_t{p.channels} * (p.depth / 8))) {
    png_image_free(&image);
    return waits_for_room();
  }
  p.samples.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout that PNG_IMAGE_SIZE measured.
  if (!png_image_finish_read(&image, nullptr, p.samples.data(), 0, nullptr)) {
    Error e(image.message);
    png_image_free(&image);
    return e;
  }
  return p;
}

// mgr must stay the first member: libjpeg hands back only a pointer to it, and jpeg_fail casts
// that pointer to the whole struct to reach jump and message.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error_exit does not return. The text is formatted before the jump,
// while the error's parameters are still in cinfo, and decode_jpeg returns it from its setjmp
// branch.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Replaces the default that prints to stderr. Warnings come this way too, so a damaged file that
// libjpeg can still read through yields a picture, not an error.
void jpeg_quiet(j_common_ptr, int) {}

// Reads the header, picks the output colour space, takes room, then reads row by row. Once setjmp
// has run, an error in any libjpeg call lands in its branch, so no call below needs a check of its
// own.
Result<Picture> decode_jpeg(std::string_view bytes, Working& working) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The defaults go in first, since they would overwrite the two handlers set below. All of it
  // precedes jpeg_create_decompress, which can already fail.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  err.message[0] = '\0';
  // Everything that must be released after a longjmp lives outside this frame's locals.
  struct Work {
    Picture picture;
    std::vector<uint8_t> cmyk;
  };
  // Set before setjmp and not reassigned after it, so the pointer is still valid after a jump and
  // the error return frees both buffers.
  const auto work = std::make_unique<Work>();
  Picture* const p = &work->picture;
  std::vector<uint8_t>& cmyk = work->cmyk;
  // Zero on the direct call; nonzero when jpeg_fail jumps back here.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Error(err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // YCCK is CMYK with its colours transformed. libjpeg turns it into CMYK but not into RGB, so
  // both kinds share the conversion at the end.
  const bool is_cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (is_cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  // Seven bytes per pixel for CMYK: four in the library's output and three in the RGB result, as
  // both buffers exist at once.
  if (!fits(cinfo.image_width, cinfo.image_height, is_cmyk ? 7 : 3)) {
    jpeg_destroy_decompress(&cinfo);
    return too_big();
  }
  if (!working.need(cinfo.image_width, cinfo.image_height, is_cmyk ? 7 : 3)) {
    jpeg_destroy_decompress(&cinfo);
    return waits_for_room();
  }
  jpeg_start_decompress(&cinfo);
  p->width = cinfo.output_width;
  p->height = cinfo.output_height;
  const unsigned comps = static_cast<unsigned>(cinfo.output_components);
  // Grey and RGB rows go straight into the result; only CMYK needs the buffer in between.
  std::vector<uint8_t>& rows = is_cmyk ? cmyk : p->samples;
  rows.resize(size_t{p->width} * p->height * comps);
  // jpeg_read_scanlines moves output_scanline on, which ends the loop and places the next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows.data() + size_t{cinfo.output_scanline} * p->width * comps;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (is_cmyk) {
    // Adobe writes CMYK inverted, which is what nearly every CMYK JPEG in the wild is.
    p->channels = 3;
    p->samples.resize(size_t{p->width} * p->height * 3);
    for (size_t i = 0, n = size_t{p->width} * p->height; i < n; ++i) {
      const unsigned k = cmyk[i * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        // With inverted inks each value is already the light let through, so colour times black
        // gives RGB: 200 with a black of 128 becomes 25600 / 255 = 100.
        p->samples[i * 3 + c] = static_cast<uint8_t>(cmyk[i * 4 + c] * k / 255);
      }
    }
  } else {
    p->channels = static_cast<uint8_t>(comps);
  }
  return std::move(*p);
}

// The cursor behind the GIF and TIFF callbacks. It does not own the bytes, and pos never passes
// their end: reads are cut to what is left and seeks beyond it are refused. It must outlive the
// library handle that points to it.
struct MemoryReader {
  std::string_view bytes;
  size_t pos = 0;
};

// At the end of the bytes it returns fewer than asked, down to 0, which giflib takes as a failed
// read.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t take = std::min<size_t>(static_cast<size_t>(n), r->bytes.size() - r->pos);
  std::memcpy(out, r->bytes.data() + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

// Draws the first frame alone onto a canvas of the GIF's screen size. DGifOpen reads just the
// screen header, so size and room are settled before DGifSlurp loads the frames.
Result<Picture> decode_gif(std::string_view bytes, Working& work) {
  MemoryReader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read, &error);
  if (gif == nullptr) return Error(GifErrorString(error));
  // Closes the handle on every return below. It is declared after reader, so it is destroyed
  // first.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> guard(gif, [](GifFileType* g) {
    int e = 0;
    DGifCloseFile(g, &e);
  });
  if (!fits(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), 4)) {
    return too_big();
  }
  // The library's index raster and ours in RGBA.
  if (!work.need(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), 5)) {
    return waits_for_room();
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) return Error(GifErrorString(gif->Error));
  const SavedImage& frame = gif->SavedImages[0];
  // A frame's own colour map takes precedence over the one for the whole file.
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (map == nullptr) return Error("GIF without a colour map");
  GraphicsControlBlock gcb{};
  // No pixel index equals this value, so a frame without a graphics control block, for which the
  // call below leaves gcb as it is, has no transparent colour.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &gcb);
  Picture p;
  p.width = static_cast<uint32_t>(gif->SWidth);
  p.height = static_cast<uint32_t>(gif->SHeight);
  p.channels = 4;
  // All zero is fully transparent, which is how pixels that the frame skips or does not cover
  // stay.
  p.samples.assign(size_t{p.width} * p.height * 4, 0);
  const auto& d = frame.ImageDesc;
  for (int y = 0; y < d.Height; ++y) {
    for (int x = 0; x < d.Width; ++x) {
      const int cx = d.Left + x;
      const int cy = d.Top + y;
      // A frame may be offset and reach past the screen; those pixels are clipped.
      if (cx < 0 || cy < 0 || cx >= gif->SWidth || cy >= gif->SHeight) continue;
      const int index = frame.RasterBits[static_cast<size_t>(y) * d.Width + x];
      // An index beyond the map has no colour to read, so its pixel stays transparent like the
      // marked one.
      if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
      // On a canvas 10 wide, column 3 of row 2 starts at (2 * 10 + 3) * 4 = 92.
      uint8_t* px = &p.samples[(static_cast<size_t>(cy) * p.width + cx) * 4];
      px[0] = map->Colors[index].Red;
      px[1] = map->Colors[index].Green;
      px[2] = map->Colors[index].Blue;
      px[3] = 255;
    }
  }
  return p;
}

// WebP decodes directly into the result's samples, so the raster is counted once. Alpha decides
// between four and three channels, and the same flag must choose the matching decode call.
Result<Picture> decode_webp(std::string_view bytes, Working& work) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
    return Error("invalid WebP header");
  }
  Picture p;
  p.width = static_cast<uint32_t>(features.width);
  p.height = static_cast<uint32_t>(features.height);
  p.channels = features.has_alpha ? 4 : 3;
  if (!fits(p.width, p.height, p.channels)) return too_big();
  if (!work.need(p.width, p.height, p.channels)) return waits_for_room();
  p.samples.resize(size_t{p.width} * p.height * p.channels);
  // Bytes per row without gaps. WebP sides are at most 16383, so even four channels stay within an
  // int.
  const int stride = static_cast<int>(p.width * p.channels);
  const uint8_t* ok =
      features.has_alpha
          ? WebPDecodeRGBAInto(data, bytes.size(), p.samples.data(), p.samples.size(), stride)
          : WebPDecodeRGBInto(data, bytes.size(), p.samples.data(), p.samples.size(), stride);
  if (ok == nullptr) return Error("WebP decoding failed");
  return p;
}

// Same contract as gif_read: a short count tells libtiff that the bytes have ended.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* r = static_cast<MemoryReader*>(h);
  const size_t take = std::min<size_t>(static_cast<size_t>(n), r->bytes.size() - r->pos);
  std::memcpy(buf, r->bytes.data() + r->pos, take);
  r->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* r = static_cast<MemoryReader*>(h);
  uint64_t base = whence == SEEK_CUR ? r->pos : whence == SEEK_END ? r->bytes.size() : 0;
  // off is unsigned, so a step back arrives as a huge number and the sum wraps to the right place:
  // from 40, -10 gives 30. A target past the end, such as 110 in 100 bytes, fails and leaves pos
  // alone.
  const uint64_t target = base + off;
  if (target > r->bytes.size()) return static_cast<toff_t>(-1);
  r->pos = static_cast<size_t>(target);
  return target;
}
// Nothing to release: the bytes belong to the caller.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<MemoryReader*>(h)->bytes.size(); }
// Zero means that no mapping is available, so libtiff goes through the read and seek callbacks.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

Result<Picture> decode_tiff(std::string_view bytes, Working& work) {
  // libtiff reports through process-wide handlers that print; the program's log stays ours.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  MemoryReader reader{bytes};
  TIFF* tif = TIFFClientOpen("memory", "rm", &reader, tiff_read, tiff_write, tiff_seek, tiff_close,
                             tiff_size, tiff_map, tiff_unmap);
  if (tif == nullptr) return Error("invalid TIFF");
  std::unique_ptr<TIFF, void (*)(TIFF*)> guard(tif, TIFFClose);
  // These stay 0 when the file lacks the tag, and fits then refuses the picture.
  uint32_t w = 0;
  uint32_t h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // Eight bytes per pixel: four in libtiff's packed raster and four in our samples, both alive
  // during the copy.
  if (!fits(w, h, 8)) return too_big();
  if (!work.need(w, h, 8)) return waits_for_room();
  std::vector<uint32_t> raster(size_t{w} * h);
  // Asking for the top-left orientation makes the first raster row the top of the picture, however
  // the file stores it. The final 0 lets libtiff carry on after an error in part of the image
  // where it can.
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return Error("TIFF decoding failed");
  }
  Picture p;
  p.width = w;
  p.height = h;
  p.channels = 4;
  p.samples.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    // The macros take the channels out of each packed 32-bit value by shifting, so the result is
    // R, G, B, A on any byte order.
    p.samples[i * 4 + 0] = static_cast<uint8_t>(TIFFGetR(raster[i]));
    p.samples[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
    p.samples[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    p.samples[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
  }
  return p;
}

// The info call reads the header without decoding pixels, so room is taken before stb allocates.
Result<Picture> decode_bmp(std::string_view bytes, Working& work) {
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
  int w = 0;
  int h = 0;
  int n = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &n)) return Error(stbi_failure_reason());
  // Sources with alpha (two or four channels) become RGBA, the others RGB, so grey is widened to
  // three channels.
  const int channels = n == 4 || n == 2 ? 4 : 3;
  if (!fits(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 4)) return too_big();
  // The library's pixels and our copy.
  if (!work.need(static_cast<uint64_t>(w), static_cast<uint64_t>(h),
                 2 * static_cast<uint64_t>(channels))) {
    return waits_for_room();
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, len, &w, &h, &n, channels), stbi_image_free);
  if (!pixels) return Error(stbi_failure_reason());
  Picture p;
  p.width = static_cast<uint32_t>(w);
  p.height = static_cast<uint32_t>(h);
  p.channels = static_cast<uint8_t>(channels);
  p.samples.assign(pixels.get(), pixels.get() + size_t{p.width} * p.height * channels);
  return p;
}

}  // namespace

// Goes by the leading bytes alone, so a wrong file name or declared type does not matter. Input
// shorter than a signature just fails to match it.
PictureFormat sniff_picture_format(std::string_view b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (starts_with(b, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return PictureFormat::Gif;
  // RIFF is a container that other formats use as well; the kind stands at byte 8, after a
  // four-byte length.
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP")
    return PictureFormat::WebP;
  // The explicit length 4 keeps the zero byte, at which a plain literal would end. The two forms
  // are little-endian and big-endian TIFF.
  if (starts_with(b, std::string_view("II*\0", 4)) ||
      starts_with(b, std::string_view("MM\0*", 4))) {
    return PictureFormat::Tiff;
  }
  if (starts_with(b, "BM")) return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

namespace {

// One pass of the decoder that the signature selects. Running out of memory becomes an ordinary
// error here, so callers have only the Result to check.
Result<Picture> decode_with(std::string_view bytes, Working& work) {
  try {
    switch (sniff_picture_format(bytes)) {
      case PictureFormat::Png:
        return decode_png(bytes, work);
      case PictureFormat::Jpeg:
        return decode_jpeg(bytes, work);
      case PictureFormat::Gif:
        return decode_gif(bytes, work);
      case PictureFormat::WebP:
        return decode_webp(bytes, work);
      case PictureFormat::Tiff:
        return decode_tiff(bytes, work);
      case PictureFormat::Bmp:
        return decode_bmp(bytes, work);
      case PictureFormat::Unknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    return Error("out of memory");
  }
  return Error("unrecognised picture format");
}

}  // namespace

namespace {

// Never waits while it holds a share: pictures that each held their bytes (or their print's
// text) while they waited for their rasters would wait on each other. It lets go of all its
// share holds while it waits and gets it back with the raster.
Result<Picture> decode_within(const PictureFile& file, DecodeBudget::Share& share,
                              DecodeBudget::Clock::time_point deadline) {
  // raster_room starts at 0: the share holds the file's bytes by now, and none of that counts
  // towards the raster.
  Working work{share};
  auto picture = decode_with(file.bytes(), work);
  if (!work.short_of) return picture;
  // Called before the wait, so the owner can let go of the file's bytes meanwhile; bytes() must be
  // able to supply them again for the second pass.
  if (file.drop) file.drop();
  // If this fails, the share holds nothing and no second pass is made.
  TRY(share.grow(*work.short_of, deadline, DecodeBudget::Waiting::LettingGo));
  // Records the room just gained. The second pass computes the same raster size, finds it covered
  // and does not ask the share again; short_of is cleared for that pass.
  work.raster_room += *std::exchange(work.short_of, std::nullopt);
  return decode_with(file.bytes(), work);
}

// A file's bytes counted in a share of the program's budget of their own.
Result<Picture> decode_alone(std::string_view bytes, bool to_paper) {
  // Lives as long as this call, so all of it is given back on return, whether the decode worked or
  // not.
  DecodeBudget::Share share = decode_budget().share();
  TRY(share.grow(bytes.size(), DecodeBudget::Clock::time_point::max(),
                 DecodeBudget::Waiting::LettingGo));
  // No drop function: the caller keeps the bytes in memory throughout, and the view must stay
  // valid until the decode ends.
  const PictureFile file{[bytes] { return bytes; }, nullptr};
  const auto forever = DecodeBudget::Clock::time_point::max();
  return to_paper ? decode_ticket_picture(file, share, forever)
                  : decode_within(file, share, forever);
}

}  // namespace

// Gives the picture at full size and waits for budget room without a time limit, so the calling
// thread may block.
Result<Picture> decode_picture(std::string_view bytes) { return decode_alone(bytes, false); }

// Shrinks by picking pixels, not by averaging: paper_fit lists which source rows and columns to
// keep. A picture that need not shrink is handed back as it came.
Picture sample_to_paper(Picture picture) {
  const printing::PaperFit fit = printing::paper_fit(picture.width, picture.height);
  if (!fit.shrinks) return picture;
  // Whole pixels are copied whatever their depth: three channels of 16 bits make 6 bytes.
  const size_t pixel = size_t{picture.channels} * (picture.depth / 8);
  Picture out;
  out.width = fit.width;
  out.height = fit.height;
  out.channels = picture.channels;
  out.depth = picture.depth;
  out.samples.resize(size_t{fit.width} * fit.height * pixel);
  uint8_t* to = out.samples.data();
  // to only moves forward, so rows and columns must have exactly fit.height and fit.width entries
  // to fill out.
  for (uint32_t row : fit.rows) {
    const uint8_t* from = picture.samples.data() + size_t{row} * picture.width * pixel;
    for (uint32_t column : fit.columns) {
      std::memcpy(to, from + size_t{column} * pixel, pixel);
      to += pixel;
    }
  }
  return out;
}

Result<Picture> decode_ticket_picture(const PictureFile& file, DecodeBudget::Share& share,
                                      DecodeBudget::Clock::time_point deadline) {
  // A failed decode or a passed deadline returns from here with its own error.
  Picture full = TRY(decode_within(file, share, deadline));
  // The catch in decode_with has ended by now, so the smaller raster's allocation needs this one.
  try {
    return sample_to_paper(std::move(full));
  } catch (const std::bad_alloc&) {
    return Error("out of memory");
  }
}

Result<Picture> decode_ticket_picture(std::string_view bytes) { return decode_alone(bytes, true); }

}  // namespace tav::pictures
