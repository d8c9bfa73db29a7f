// The layout of one order line: name column, prices with two decimals, fixed width.
#include "printing/order_line.h"

#include <charconv>
#include <cstdio>

namespace tav::printing {
namespace {

size_t code_points(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

std::string two_decimals(double value) {
  // to_chars with a precision rounds the exact binary value, ties to even, like printf.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) {
    int n = std::snprintf(buf, sizeof(buf), "%.2f", value);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return std::string(buf, res.ptr);
}

Result<std::string> order_main_line(const Order& order, size_t max_length) {
  std::string right = two_decimals(order.price);
  right += "\u20AC   ";
  right += two_decimals(order.total);
  right += "\u20AC";

  size_t width = max_length > right.size() + 3 ? max_length - right.size() - 3 : 0;
  if (width >= 65536) return Error("Formatting argument out of range");

  std::string left = "  ";
  left += std::to_string(order.quantity);
  left += ' ';
  left += order.text;
  if (left.size() >= width) {
    size_t cut = width > 3 ? width - 3 : 0;
    // A cut inside a character drops that character as well.
    while (cut > 0 && is_continuation(left[cut])) --cut;
    left.resize(cut);
  }
  size_t chars = code_points(left);
  if (chars < width) left.append(width - chars, ' ');

  std::string line;
  line.reserve(left.size() + 3 + right.size());
  line += left;
  line += "   ";
  line += right;
  return line;
}

}  // namespace tav::printing
