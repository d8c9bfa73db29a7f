// Small picture files in each supported format, made with the encoders, for decoding tests, and
// the encodings they travel in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tav::test {

// `rgba` holds width*height*4 bytes.
std::string png_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
std::string grey_png_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& grey);
std::string grey16_png_file(uint32_t width, uint32_t height, const std::vector<uint16_t>& grey);
std::string jpeg_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
std::string bmp_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
std::string webp_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
std::string gif_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
std::string tiff_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

// An uncompressed picture of `side` squared striped RGB pixels, so a file's size is chosen
// exactly: 54 bytes of header and `side` * 3 bytes per row, padded to four.
std::string striped_bmp_file(uint32_t side);

std::string base64(const std::string& bytes);

// `head`, then `zeros` zero bytes, in the gzip format, compressed a mebibyte at a time: a
// small file that decodes to as much as a test needs.
std::string gzip(std::string_view head, size_t zeros = 0);

}  // namespace tav::test
