// Strict reader and writer against nlohmann::json's DOM parse and dump on a ~1 MB document
// shaped like a catalogue push, and the strict reader skipping nearly all of it (undeclared
// keys) against nlohmann's validation alone. Prints the throughputs and the ratios.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace {

// Builds a catalogue in memory, writes it once to text with the strict writer, and hands that one
// string to every reader under test, so all of them work on the same bytes. The structs are tied
// to JSON keys by the Record specialisations below, which the writer and the strict reader share.
// Each candidate runs in a timing helper that keeps its fastest run, and the main function turns
// those times into throughputs and ratios. Every candidate also adds something from its result to
// one running sum, which decides the exit code.
struct Item {
  std::string id, name;
  std::optional<std::string> description;
  double price = 0;
  std::optional<std::string> photo;
  std::string status;
  std::optional<std::string> extra_options;
  double vat_rate = 0;
  int32_t sort_order = 0;
  std::vector<std::string> work_spaces;
};
struct Section {
  std::string id, name;
  bool disabled = false;
  int32_t sort_order = 0;
  bool is_for_admins = false;
  std::vector<Item> items;
};
struct Menu {
  std::string id, name;
  bool disabled = false, is_combined = false;
  std::optional<double> price;
  std::vector<Section> sections;
};
struct Catalogue {
  std::vector<Menu> menus;
};
// A reader that wants only each menu's id: the rest of every menu, nearly the whole document,
// is skipped as undeclared keys are.
struct MenuId {
  std::string id;
};
struct MenuIds {
  std::vector<MenuId> menus;
};

}  // namespace

namespace tav::json {
// The unnamed namespace is closed and reopened around these specialisations because they have to
// be declared in a namespace that encloses the Record template. They must also come before the
// first to_text or from_text call that needs them. The key strings are the spelling in the
// document, so extra_options travels as "extraOptions".
template <>
struct Record<Item> {
  static constexpr std::string_view expecting = "struct AndroidMenuItem";
  static constexpr auto fields = std::make_tuple(
      field("id", &Item::id), field("name", &Item::name), field("description", &Item::description),
      field("price", &Item::price), field("photo", &Item::photo), field("status", &Item::status),
      field("extraOptions", &Item::extra_options), field("vatRate", &Item::vat_rate),
      field("sortOrder", &Item::sort_order), defaulted("workSpaces", &Item::work_spaces));
};
template <>
struct Record<Section> {
  static constexpr std::string_view expecting = "struct AndroidMenuSection";
  static constexpr auto fields = std::make_tuple(
      field("id", &Section::id), field("name", &Section::name),
      field("disabled", &Section::disabled), field("sortOrder", &Section::sort_order),
      field("isForAdmins", &Section::is_for_admins), field("items", &Section::items));
};
template <>
struct Record<Menu> {
  static constexpr std::string_view expecting = "struct AndroidMenu";
  static constexpr auto fields =
      std::make_tuple(field("id", &Menu::id), field("name", &Menu::name),
                      field("disabled", &Menu::disabled), field("isCombined", &Menu::is_combined),
                      field("price", &Menu::price), field("sections", &Menu::sections));
};
template <>
struct Record<Catalogue> {
  static constexpr std::string_view expecting = "struct AndroidFullSyncData";
  static constexpr auto fields = std::make_tuple(field("menus", &Catalogue::menus));
};
// Only "id" is listed, and it must stay spelled as in Record<Menu>, since this reader is fed text
// written through that table. Adding a field here would make the skipping figure measure less
// skipping.
template <>
struct Record<MenuId> {
  static constexpr std::string_view expecting = "struct AndroidMenu";
  static constexpr auto fields = std::make_tuple(field("id", &MenuId::id));
};
template <>
struct Record<MenuIds> {
  static constexpr std::string_view expecting = "struct AndroidFullSyncData";
  static constexpr auto fields = std::make_tuple(field("menus", &MenuIds::menus));
};
}  // namespace tav::json

namespace {

// 12 menus of 10 sections of 25 items give 3,000 items, and these three loop limits set the
// document's size. Nothing is random, so the text is the same on every run.
Catalogue make_catalogue() {
  Catalogue c;
  for (int m = 0; m < 12; ++m) {
    // The values go in by position, so a member added or moved in Menu shifts them. Menus 0, 3, 6
    // and 9 are the combined ones.
    Menu menu{
        "menu-" + std::to_string(m), "Carta " + std::to_string(m), false, m % 3 == 0, 12.5 + m, {}};
    for (int s = 0; s < 10; ++s) {
      // The quotes inside the name have to be escaped in JSON, so writer and readers don't only
      // meet plain strings.
      Section sec{"sec-" + std::to_string(m) + "-" + std::to_string(s),
                  "Sección \"" + std::to_string(s) + "\"",
                  false,
                  s,
                  s == 9,
                  {}};
      for (int i = 0; i < 25; ++i) {
        Item it;
        it.id = "item-" + std::to_string(m) + "-" + std::to_string(s) + "-" + std::to_string(i);
        it.name = "Croquetas de jamón ibérico nº" + std::to_string(i);
        it.description = "Ración de 6 unidades, con alérgenos: gluten, leche";
        it.price = 3.5 + i * 0.25;
        it.status = "active";
        // This is JSON held as a string, not nested objects: its quotes are escaped on writing and
        // undone on reading.
        it.extra_options = R"([{"name":"Extra queso","price":1.5},{"name":"Sin sal","price":0}])";
        it.vat_rate = 10.0;
        it.sort_order = i;
        it.work_spaces = {"cocina", "barra"};
        sec.items.push_back(std::move(it));
      }
      menu.sections.push_back(std::move(sec));
    }
    c.menus.push_back(std::move(menu));
  }
  return c;
}

// The minimum is kept rather than the mean, because interruptions by other work can only lengthen
// a run. What f creates and destroys inside its body counts too, so freeing a parsed tree is part
// of its time.
double best_seconds(const std::function<void()>& f, int runs) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main() {
  const std::string text = tav::json::to_text(make_catalogue());
  const double mb = static_cast<double>(text.size()) / 1e6;
  // Keeps each result in use, so that the optimiser has no ground to drop the timed work.
  size_t sink = 0;
  const int runs = 15;

  double strict = best_seconds(
      [&] {
        auto r = tav::json::from_text<Catalogue>(text);
        sink += r.ok() ? r->menus.size() : 0;
      },
      runs);
  double dom = best_seconds(
      [&] {
        auto v = nlohmann::json::parse(text);
        sink += v.size();
      },
      runs);
  double skip = best_seconds(
      [&] {
        auto r = tav::json::from_text<MenuIds>(text);
        sink += r.ok() ? r->menus.size() : 0;
      },
      runs);
  double accept = best_seconds([&] { sink += nlohmann::json::accept(text) ? 1 : 0; }, runs);
  // Both inputs are built ahead of the timers, so the next two figures cover serialising alone.
  Catalogue cat = *tav::json::from_text<Catalogue>(text);
  nlohmann::json value = nlohmann::json::parse(text);
  double write = best_seconds([&] { sink += tav::json::to_text(cat).size(); }, runs);
  double dump = best_seconds([&] { sink += value.dump().size(); }, runs);

  std::printf("document: %.2f MB\n", mb);
  std::printf("strict reader:   %8.1f MB/s\n", mb / strict);
  std::printf("nlohmann parse:  %8.1f MB/s\n", mb / dom);
  std::printf("skipping reader: %8.1f MB/s\n", mb / skip);
  std::printf("nlohmann accept: %8.1f MB/s\n", mb / accept);
  std::printf("writer:          %8.1f MB/s\n", mb / write);
  std::printf("nlohmann dump:   %8.1f MB/s\n", mb / dump);
  // Times are divided with the reference on top, so above 1 means the strict code is faster: 10 ms
  // against 5 ms prints 2.00x.
  std::printf("reader speed-up over nlohmann parse: %.2fx (goal >= 1.0)\n", dom / strict);
  std::printf("writer speed-up over nlohmann dump:  %.2fx (goal >= 1.0)\n", dump / write);
  std::printf("skipping speed-up over nlohmann accept: %.2fx\n", accept / skip);
  return sink == 0 ? 1 : 0;
}
