// Writing a ticket picture as a PNG file and reading it back as 8-bit RGBA.
#include "printing/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace tav::printing {
namespace {

// Turns a picture's samples into a PNG on an open descriptor, and a PNG on disk into 8-bit RGBA
// pixels. Both public functions wrap a descriptor in an owning FILE handle and leave the libpng
// calls to a helper that reports success as a bool. A libpng error jumps back into that helper,
// which destroys the libpng structs and returns false. The buffers and the handle belong to the
// callers, so they are released normally after such a jump.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng requires that an error handler never returns; the jump lands at the setjmp of whichever
// helper is running.
void on_png_error(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void on_png_warning(png_structp, png_const_charp) {}

int color_type_for(uint8_t channels) {
  switch (channels) {
    case 1:
      return PNG_COLOR_TYPE_GRAY;
    case 2:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
      return PNG_COLOR_TYPE_RGB;
    case 4:
      return PNG_COLOR_TYPE_RGB_ALPHA;
    default:
      return -1;
  }
}

// libpng unwinds with longjmp, so these run without C++ objects of their own in the frame.
bool write_rows(FILE* f, const Picture& p, int color_type, png_bytep* rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Reached a second time, with setjmp nonzero, after any later libpng error. A null info is
  // tested first, and the destroy call accepts it.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  // The file lives for a few milliseconds: speed matters more than its size.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, p.width, p.height, p.depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first. On a little-endian host 0x1234 lies in memory as 34
  // 12 and must be swapped. The swap affects only the row data, so it is set after the header is
  // written and before the first row.
  if (p.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool read_rows(FILE* f, Rgba8* out) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // These transforms bring every layout to four bytes per pixel: palette and low-bit grey expand
  // to 8 bits, 16-bit samples keep their high byte, grey becomes RGB, and a picture without alpha
  // gets an opaque 0xFF.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 w = png_get_image_width(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  // The row offsets below assume exactly 4 bytes per pixel; any other row size would misplace or
  // overrun rows, so it takes the error path.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "layout");
  out->width = w;
  out->height = h;
  out->pixels.resize(static_cast<size_t>(w) * h * 4);
  // An interlaced file fills the same rows over several passes, so each pass must get the buffer
  // left by the one before.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, out->pixels.data() + static_cast<size_t>(y) * w * 4, nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<void> write_png(int fd, const Picture& picture) {
  int color_type = color_type_for(picture.channels);
  if (color_type < 0 || (picture.depth != 8 && picture.depth != 16) || picture.width == 0 ||
      picture.height == 0) {
    return Error("unsupported picture layout");
  }
  // Three channels at depth 16 and width 10 give 10 * 3 * 2 = 60 bytes. The size check that
  // follows keeps every row pointer inside the samples.
  size_t row_bytes = static_cast<size_t>(picture.width) * picture.channels * (picture.depth / 8);
  if (picture.samples.size() != row_bytes * picture.height) {
    return Error("picture samples do not match its size");
  }
  // fclose closes its descriptor, so the stream gets a duplicate and the caller's stays open.
  int own = ::dup(fd);
  if (own < 0) return Error("Failed to save temp image");
  File f(::fdopen(own, "wb"));
  if (!f) {
    ::close(own);
    return Error("Failed to save temp image");
  }
  std::vector<png_bytep> rows(picture.height);
  auto* base = const_cast<png_bytep>(picture.samples.data());
  for (uint32_t y = 0; y < picture.height; ++y) rows[y] = base + y * row_bytes;
  if (!write_rows(f.get(), picture, color_type, rows.data()))
    return Error("Failed to save temp image");
  // The closer ignores what fclose returns, so a failure to write the last buffered bytes has to
  // be caught here.
  if (std::fflush(f.get()) != 0) return Error("Failed to save temp image");
  return success();
}

Result<Rgba8> read_png_rgba(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error("cannot open the temporary picture");
  File f(::fdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    return Error("cannot open the temporary picture");
  }
  Rgba8 out;
  if (!read_rows(f.get(), &out)) return Error("cannot decode the temporary picture");
  return out;
}

}  // namespace tav::printing
