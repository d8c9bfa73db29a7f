// The installer update's pure rules.
#include "commands/update_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/hex_digit.h"
#include "platform/lowercase.h"
#include "platform/utf8.h"

namespace tav::commands {
namespace {

using platform::ascii_lower;

// Decides, without any I/O, whether an installer URL may be used, under which file name its
// download is stored and how far a transfer has come. The permitted host is checked label by label
// before a URL's host is compared with it. A name taken from the URL is decoded first and judged
// afterwards, and a fixed default replaces one that does not qualify.
bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The size test guarantees that both digits exist; a % without two hex digits is kept as it
    // is. %41 gives 4 * 16 + 1 = 65, the letter A. There is only one pass: %2541 becomes %41.
    if (s[i] == '%' && i + 2 < s.size() && platform::hex_digit_value(s[i + 1]) >= 0 &&
        platform::hex_digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(platform::hex_digit_value(s[i + 1]) * 16 +
                               platform::hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, which UTF-8 writes as C2 80-9F).
bool has_control_character(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < utf8.size()) {
      auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos && !has_control_character(name);
}

}  // namespace

bool is_valid_update_host(std::string_view update_host) {
  if (update_host.empty() || update_host.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = update_host.find('.', start);
    std::string_view label =
        update_host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // The empty check must come first, since front and back need a character; it also rejects a
    // doubled or trailing dot.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    if (!std::all_of(label.begin(), label.end(), is_label_char)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool is_allowed_update_url(std::string_view scheme, std::string_view host,
                           std::string_view update_host) {
  if (!is_valid_update_host(update_host)) return false;
  if (ascii_lower(scheme) != "https" || host.empty()) return false;
  const std::string h = ascii_lower(host);
  const std::string allowed = ascii_lower(update_host);
  if (h == allowed) return true;
  // The leading dot keeps the match on a label boundary: for host.test, dl.host.test passes and
  // myhost.test does not.
  const std::string suffix = "." + allowed;
  return h.size() > suffix.size() &&
         h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string installer_file_name(std::string_view url_path) {
  if (url_path.empty()) return kDefaultInstallerName;
  const size_t slash = url_path.rfind('/');
  const std::string_view segment =
      slash == std::string_view::npos ? url_path : url_path.substr(slash + 1);
  // Decoded after the split, so an encoded slash stays in the name and is_plain_file_name refuses
  // it: ..%2Fx.msi ends as the default name.
  std::string name = percent_decode(segment);
  if (!platform::is_valid_utf8(name)) name = std::string(segment);
  if (!platform::is_valid_utf8(name) || !is_plain_file_name(name)) return kDefaultInstallerName;
  return name;
}

uint8_t download_percentage(uint64_t downloaded, uint64_t total) {
  if (total == 0) return 0;
  const double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  // Clamped before the cast, as converting an out-of-range double to uint8_t is undefined: 300
  // bytes of an announced 100 give 300, stored as 255.
  return static_cast<uint8_t>(std::clamp(std::trunc(percent), 0.0, 255.0));
}

}  // namespace tav::commands
