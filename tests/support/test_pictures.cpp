// Encoding the test pictures with libpng, libjpeg (via stb), libwebp, giflib and libtiff.
#include "support/test_pictures.h"

#include <gif_lib.h>
#include <png.h>
#include <stb/stb_image_write.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace tav::test {
namespace {

// Encodes raw pixels into complete picture files held in strings, and bytes into base64 and gzip.
// The encoders that write through a callback, stb and giflib, get a pointer to the output string
// as their context and append each piece to it. libpng fills a string sized beforehand, libwebp's
// own buffer is copied, and libtiff goes through a file in a TempDir. Callers must pass at least
// width * height * channels samples, in packed rows from the top.
void to_string_sink(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

std::string png_of(uint32_t w, uint32_t h, const void* pixels, png_uint_32 format) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the size needed. The row stride of 0 means packed
  // rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) {
    throw std::runtime_error("png write failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string png_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  return png_of(w, h, rgba.data(), PNG_FORMAT_RGBA);
}
std::string grey_png_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& grey) {
  return png_of(w, h, grey.data(), PNG_FORMAT_GRAY);
}
// The linear format takes 16-bit samples in the machine's byte order. png_of passes 0 for the
// conversion to 8 bits, so the file keeps all 16.
std::string grey16_png_file(uint32_t w, uint32_t h, const std::vector<uint16_t>& grey) {
  return png_of(w, h, grey.data(), PNG_FORMAT_LINEAR_Y);
}

std::string jpeg_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
  std::string out;
  // Even at quality 100 JPEG is lossy, so decoded pixels can differ slightly from the input.
  stbi_write_jpg_to_func(to_string_sink, &out, static_cast<int>(w), static_cast<int>(h), 3,
                         rgb.data(), 100);
  return out;
}

std::string bmp_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
  std::string out;
  stbi_write_bmp_to_func(to_string_sink, &out, static_cast<int>(w), static_cast<int>(h), 3,
                         rgb.data());
  return out;
}

std::string striped_bmp_file(uint32_t side) {
  std::vector<uint8_t> rgb(size_t{side} * side * 3);
  // The three bytes of a pixel share one value: bytes 0 to 2 give 0, pixel 250 gives 250 and pixel
  // 251 starts again at 0. With a side of 10, a row's 30 bytes are padded to 32, and the file
  // takes 54 + 320 = 374 bytes.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i / 3 % 251);
  return bmp_file(side, side, rgb);
}

std::string webp_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  uint8_t* data = nullptr;
  // Lossless, but libwebp's default settings may change the colour under fully transparent pixels.
  // The buffer is libwebp's, so it is copied and then given back with WebPFree.
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                             static_cast<int>(w * 4), &data);
  std::string out(reinterpret_cast<char*>(data), size);
  WebPFree(data);
  return out;
}

namespace {
// giflib takes a count other than n as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}
}  // namespace

std::string gif_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
  // A palette of the distinct colours (the tests use few).
  std::vector<GifColorType> colours;
  std::vector<GifByteType> indices;
  // Each pixel becomes the index of its colour in order of first appearance: red, blue, red gives
  // the palette red, blue and the indices 0, 1, 0. An index is one byte, so a picture may hold at
  // most 256 distinct colours.
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    GifColorType c{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
    size_t k = 0;
    while (k < colours.size() && std::memcmp(&colours[k], &c, sizeof c) != 0) ++k;
    if (k == colours.size()) colours.push_back(c);
    indices.push_back(static_cast<GifByteType>(k));
  }
  // giflib accepts only colour maps whose size is a power of two. Three colours grow to 4 and five
  // to 8; no index points at the added black entries.
  while (colours.size() < 2 || (colours.size() & (colours.size() - 1)) != 0) {
    colours.push_back({0, 0, 0});
  }
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr);
  for (uint32_t y = 0; y < h; ++y) EGifPutLine(gif, indices.data() + y * w, static_cast<int>(w));
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::string tiff_file(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "picture.tiff";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holds the whole picture.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  for (uint32_t y = 0; y < h; ++y) {
    TIFFWriteScanline(tif, const_cast<uint8_t*>(rgb.data() + size_t{y} * w * 3), y, 0);
  }
  // Closing writes out the buffered strip and the directory, so it must come before the file is
  // read back.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes become four characters: "Man" is 0x4D616E, split into 19, 22, 5, 46, which gives
  // "TWFu". The uint8_t casts keep bytes above 127 from being sign-extended into the other bits.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  // One or two bytes left over are filled up with zero bits: "M" gives "TQ==" and "Ma" gives
  // "TWE=". Empty input matches neither case and gives an empty string.
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string gzip(std::string_view head, size_t zeros) {
  z_stream z{};
  // 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer instead of its
  // own.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string block(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  auto deflate_all = [&](std::string_view in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    // A full output buffer may mean that more is pending, so the loop goes on until deflate leaves
    // room. It runs at least once, which the final call with no input relies on.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
  };
  for (size_t at = 0; at < head.size(); at += block.size()) {
    deflate_all(head.substr(at, block.size()), Z_NO_FLUSH);
  }
  // The same block of zeros is fed again and again, so memory does not grow with the zeros asked
  // for, only with the compressed output.
  for (size_t left = zeros; left > 0;) {
    const size_t n = std::min(left, block.size());
    deflate_all(std::string_view(block).substr(0, n), Z_NO_FLUSH);
    left -= n;
  }
  // Finishing flushes what deflate still holds and adds the checksum and length; without it the
  // stream would be cut short.
  deflate_all({}, Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace tav::test
