// Shortest round-trip real formatting with the program's layout rules.
#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tav::json {

// Writes a double as the shortest decimal that reads back to the same value, or null when it is
// not finite. Digits and exponent come from to_chars, and the exponent alone decides between plain
// and exponent form.
void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest digits in scientific form: d[.ddd]e[-]X
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  char digits[32];
  int n = 0;
  for (size_t i = 0; i < e; ++i) {
    // A double needs at most 17 digits, so the buffer holds them.
    if (sci[i] != '.') digits[n++] = sci[i];
  }
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = digits x 10^k with kk = n + k = exp10 + 1
  const int kk = exp10 + 1;
  const int k = kk - n;
  if (k >= 0 && kk <= 16) {
    // 1500 has digits 15, kk 4 and k 2: "15", "00", ".0".
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // 1234.5 has kk 4, so the point follows "1234".
    out.append(digits, static_cast<size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<size_t>(n - kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    // 0.001234 has kk -2, giving two zeros after the point.
    out.append(static_cast<size_t>(-kk), '0');
    out.append(digits, static_cast<size_t>(n));
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

}  // namespace tav::json
