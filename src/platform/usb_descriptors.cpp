// Parsing of USB string descriptors: the language list and strict UTF-16 texts.
#include "platform/usb.h"

namespace tav::platform {
namespace {

// A reply is well formed when it holds its 2-byte header, an even count, and its own length.
bool well_formed(std::span<const uint8_t> reply) {
  // The first byte of a descriptor is its length. The even size lets the loops below read whole
  // 2-byte units.
  return reply.size() >= 2 && reply.size() % 2 == 0 && reply[0] == reply.size();
}

// Units are little-endian and `i` is a byte offset: bytes 09 04 give 0x0409. The caller makes sure
// that i + 1 is inside the reply.
uint16_t unit_at(std::span<const uint8_t> reply, size_t i) {
  return static_cast<uint16_t>(reply[i] | (reply[i + 1] << 8));
}

// Writes one to four bytes by the size of the code point: U+20AC becomes E2 82 AC.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::optional<std::vector<uint16_t>> parse_language_list(std::span<const uint8_t> reply) {
  if (!well_formed(reply)) return std::nullopt;
  std::vector<uint16_t> langs;
  // Starts behind the header; a reply of the header alone gives an empty list, not none.
  for (size_t i = 2; i < reply.size(); i += 2) langs.push_back(unit_at(reply, i));
  return langs;
}

std::optional<std::string> parse_string_descriptor(std::span<const uint8_t> reply) {
  if (!well_formed(reply)) return std::nullopt;
  std::string out;
  for (size_t i = 2; i < reply.size(); i += 2) {
    char32_t u = unit_at(reply, i);
    // A low surrogate is valid only after a high one, which would have consumed it below.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= reply.size()) return std::nullopt;
      char32_t low = unit_at(reply, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low half; the loop's own step skips the high one.
      i += 2;
    }
    append_utf8(u, out);
  }
  return out;
}

}  // namespace tav::platform
