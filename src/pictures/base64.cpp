// The strict base64 decoder for inline pictures.
#include "pictures/base64.h"

#include <array>
#include <cstdint>

namespace tav::pictures {
namespace {

// Runs at compile time. Entries start at -1, not 0, since 0 is the value of 'A', so one sign test
// later rejects whatever lies outside the alphabet, '=' included.
constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    // Padding counts in the last group only; a '=' anywhere else meets -1 in the table and fails
    // the text.
    const bool last = i + 4 == text.size();
    int pad = 0;
    if (last) {
      if (text[i + 3] == '=') ++pad;
      if (pad == 1 && text[i + 2] == '=') ++pad;
    }
    uint32_t bits = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int8_t v = kTable[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return std::nullopt;
      bits |= static_cast<uint32_t>(v) << (18 - 6 * k);
    }
    // "TQ==" gives 19 and 16, so bits is 0x4D0000 and one byte, 'M', comes out. "TR==" leaves
    // 0x1000 below that byte and is refused.
    out.push_back(static_cast<char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xFF));
    // The bits of the last character that lie beyond the data must be zero.
    if (pad == 1 && (bits & 0xFF) != 0) return std::nullopt;
    if (pad == 2 && (bits & 0xFFFF) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace tav::pictures
