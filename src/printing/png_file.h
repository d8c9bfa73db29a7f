// Writing a ticket picture as a PNG file and reading it back as 8-bit RGBA.
#pragma once

#include <filesystem>

#include "platform/result.h"
#include "printing/raster.h"
#include "printing/ticket_images.h"

namespace tav::printing {

// Writes `picture` as PNG to the open descriptor `fd` (which stays open).
Result<void> write_png(int fd, const Picture& picture);

// Reads a PNG file of any layout, converted to 8-bit RGBA.
Result<Rgba8> read_png_rgba(const std::filesystem::path& path);

}  // namespace tav::printing
