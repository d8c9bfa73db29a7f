// USB string descriptor replies: language lists and strict UTF-16 texts.
#include <gtest/gtest.h>

#include "platform/usb.h"

namespace tav::platform {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(UsbDescriptors, LanguageList) {
  // The first byte is the length of the whole reply, the second the descriptor type 3, then come
  // 16-bit ids with the low byte first: 09 04 reads as 0x0409.
  EXPECT_EQ(parse_language_list(Bytes{4, 3, 0x09, 0x04}), (std::vector<uint16_t>{0x0409}));
  EXPECT_EQ(parse_language_list(Bytes{6, 3, 0x0A, 0x0C, 0x09, 0x04}),
            (std::vector<uint16_t>{0x0C0A, 0x0409}));
  // A bare header is a valid list without entries, unlike the malformed replies below, which give
  // nullopt.
  EXPECT_EQ(parse_language_list(Bytes{2, 3}), std::vector<uint16_t>{});  // empty list
  EXPECT_EQ(parse_language_list(Bytes{3, 3, 0x09}), std::nullopt);       // odd
  EXPECT_EQ(parse_language_list(Bytes{}), std::nullopt);
}

TEST(UsbDescriptors, Strings) {
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<std::string> text;
  };
  // Worked pair: 3D D8 00 DE reads as 0xD83D 0xDE00, and 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // Half a pair rejects the whole text; nothing is substituted.
  const std::vector<Case> cases = {
      {"ascii", {8, 3, 'E', 0, 'P', 0, 'S', 0}, "EPS"},
      {"exactly two bytes is the empty text", {2, 3}, ""},
      {"non-ASCII", {6, 3, 0xF1, 0x00, 0xAC, 0x20}, "\u00f1\u20ac"},
      {"surrogate pair", {6, 3, 0x3D, 0xD8, 0x00, 0xDE}, "\U0001F600"},
      {"unpaired high surrogate", {4, 3, 0x3D, 0xD8}, std::nullopt},
      {"lone low surrogate", {6, 3, 0x00, 0xDE, 'a', 0}, std::nullopt},
      {"odd length", {5, 3, 'a', 0, 'b'}, std::nullopt},
      {"length byte differs from the reply", {6, 3, 'a', 0}, std::nullopt},
      {"one byte", {1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_string_descriptor(c.reply), c.text) << c.name;
}

}  // namespace
}  // namespace tav::platform
