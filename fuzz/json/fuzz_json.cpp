// Feeds arbitrary bytes to the strict record reader, the ticket reader and the generic parser;
// whatever reads must write back to text that reads again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/record.h"
#include "printing/ticket_model.h"

namespace {

struct Entry {
  std::string id;
  std::optional<int32_t> count;
  std::optional<uint16_t> port;
  double price = 0;
  bool flag = false;
  std::vector<std::string> tags;
  std::vector<Entry> children;
};

}  // namespace

namespace tav::json {
template <>
struct Record<Entry> {
  static constexpr std::string_view expecting = "struct Entry";
  static constexpr auto fields = std::make_tuple(
      field("id", &Entry::id), field("count", &Entry::count), field("port", &Entry::port),
      field("price", &Entry::price), field("flag", &Entry::flag), defaulted("tags", &Entry::tags),
      defaulted("children", &Entry::children));
};
}  // namespace tav::json

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = tav::json::parse(text); v.ok()) {
    std::string once = tav::json::write(*v);
    auto again = tav::json::parse(once);
    if (!again.ok() || tav::json::write(*again) != once) std::abort();
  } else if (v.error().message().find(" at line ") == std::string::npos) {
    std::abort();  // every reading failure carries its position
  }
  if (auto e = tav::json::from_text<std::vector<Entry>>(text); e.ok()) {
    std::string once = tav::json::to_text(*e);
    auto again = tav::json::from_text<std::vector<Entry>>(once);
    if (!again.ok() || tav::json::to_text(*again) != once) std::abort();
  }
  (void)tav::printing::read_ticket(text);
  return 0;
}
