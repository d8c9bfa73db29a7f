// Catalogue reads: the establishment, zones with tables, menus with sections, printers.
#include "commands/data_commands.h"

#include <cstdint>
#include <tuple>

#include "json/record.h"

namespace tav::commands {
namespace {

// The id is optional here, unlike in the other records, so a NULL id column does not fail the
// read.
struct EstablishmentRecord {
  std::optional<int64_t> id;
  std::optional<std::string> external_id;
  std::string name;
  std::string slug_name;
  std::string cif;
  std::string address;
  std::string invoice_address;
  std::string business;
  std::string currency;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool synced = false;
};

// The zone id is not read from the row; read_table fills it in from the zone being listed.
struct TableRecord {
  int64_t id = 0;
  std::optional<std::string> external_id;
  std::string name;
  std::optional<int64_t> open_at;
  int32_t pax = 0;
  int32_t pax_on_table = 0;
  bool bill_demanded = false;
  bool disabled = false;
  int64_t zone_id = 0;
};

// Children are held by value, so a finished zone contains its whole subtree and is written as
// nested JSON in one pass.
struct ZoneWithTables {
  int64_t id = 0;
  std::optional<std::string> external_id;
  std::string name;
  bool disabled = false;
  int32_t sort_order = 0;
  std::vector<TableRecord> tables;
};

// extra_options is handed on as the column's raw text, so the page receives a string. work_spaces
// is parsed into a list first.
struct ItemRecord {
  int64_t id = 0;
  std::optional<std::string> external_id;
  std::string name;
  std::optional<std::string> description;
  double price = 0;
  std::optional<std::string> photo;
  std::string status;
  double vat_rate = 0;
  int32_t sort_order = 0;
  std::optional<std::string> extra_options;
  std::vector<std::string> work_spaces;
};

// sort_order may be NULL for a section and is then left empty, whereas the same column of a zone
// or an item is read as a required integer.
struct SectionWithItems {
  int64_t id = 0;
  std::optional<std::string> external_id;
  std::string name;
  bool disabled = false;
  std::optional<int32_t> sort_order;
  bool is_for_admins = false;
  std::vector<ItemRecord> items;
};

// is_combined has three states: unset for a NULL column, otherwise true or false.
struct MenuWithSections {
  int64_t id = 0;
  std::optional<std::string> external_id;
  std::string name;
  bool disabled = false;
  std::optional<double> price;
  std::optional<bool> is_combined;
  std::vector<SectionWithItems> sections;
};

struct PrinterRecord {
  int64_t id = 0;
  std::optional<std::string> external_id;
  std::string name;
  std::optional<std::string> ip;
  std::optional<int32_t> vendor_id;
  std::optional<int32_t> product_id;
  std::string printer_type;
  bool disabled = false;
};

}  // namespace
}  // namespace tav::commands

namespace tav::json {

// This record's keys are snake_case, unlike the camelCase ones of the other records below. The
// keys are part of what the caller receives, so making them uniform would change the reply.
template <>
struct Record<commands::EstablishmentRecord> {
  using T = commands::EstablishmentRecord;
  static constexpr std::string_view expecting = "struct EstablishmentRecord";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("external_id", &T::external_id), field("name", &T::name),
      field("slug_name", &T::slug_name), field("cif", &T::cif), field("address", &T::address),
      field("invoice_address", &T::invoice_address), field("business", &T::business),
      field("currency", &T::currency), field("created_at", &T::created_at),
      field("updated_at", &T::updated_at), field("synced", &T::synced));
};

// The keys are spelled out by hand, external_id becoming "externalId" for example, so renaming a
// member leaves the reply as it is. A new member stays out of the reply until it gets a field
// entry here.
template <>
struct Record<commands::TableRecord> {
  using T = commands::TableRecord;
  static constexpr std::string_view expecting = "struct TableRecord";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("externalId", &T::external_id), field("name", &T::name),
      field("openAt", &T::open_at), field("pax", &T::pax), field("paxOnTable", &T::pax_on_table),
      field("billDemanded", &T::bill_demanded), field("disabled", &T::disabled),
      field("zoneId", &T::zone_id));
};

template <>
struct Record<commands::ZoneWithTables> {
  using T = commands::ZoneWithTables;
  static constexpr std::string_view expecting = "struct ZoneWithTables";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("externalId", &T::external_id),
                      field("name", &T::name), field("disabled", &T::disabled),
                      field("sortOrder", &T::sort_order), field("tables", &T::tables));
};

template <>
struct Record<commands::ItemRecord> {
  using T = commands::ItemRecord;
  static constexpr std::string_view expecting = "struct ItemRecord";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("externalId", &T::external_id), field("name", &T::name),
      field("description", &T::description), field("price", &T::price), field("photo", &T::photo),
      field("status", &T::status), field("vatRate", &T::vat_rate),
      field("sortOrder", &T::sort_order), field("extraOptions", &T::extra_options),
      field("workSpaces", &T::work_spaces));
};

template <>
struct Record<commands::SectionWithItems> {
  using T = commands::SectionWithItems;
  static constexpr std::string_view expecting = "struct SectionWithItems";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("externalId", &T::external_id), field("name", &T::name),
      field("disabled", &T::disabled), field("sortOrder", &T::sort_order),
      field("isForAdmins", &T::is_for_admins), field("items", &T::items));
};

template <>
struct Record<commands::MenuWithSections> {
  using T = commands::MenuWithSections;
  static constexpr std::string_view expecting = "struct MenuWithSections";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("externalId", &T::external_id), field("name", &T::name),
      field("disabled", &T::disabled), field("price", &T::price),
      field("isCombined", &T::is_combined), field("sections", &T::sections));
};

template <>
struct Record<commands::PrinterRecord> {
  using T = commands::PrinterRecord;
  static constexpr std::string_view expecting = "struct PrinterRecord";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("externalId", &T::external_id), field("name", &T::name),
      field("ip", &T::ip), field("vendorId", &T::vendor_id), field("productId", &T::product_id),
      field("printerType", &T::printer_type), field("disabled", &T::disabled));
};

}  // namespace tav::json

namespace tav::commands {
namespace {

// Flags are read as 32-bit integers, so NULL or a value out of range fails like any int32.
Result<bool> get_flag(const db::Statement& s, int index) { return TRY(s.get_i32(index)) != 0; }

// The indexes are the column positions of the SELECT in tables_of, counted from 0; the two must
// change together. The first column that cannot be read ends the function with its error.
Result<TableRecord> read_table(const db::Statement& s, int64_t zone_id) {
  TableRecord t;
  t.id = TRY(s.get_i64(0));
  t.external_id = TRY(s.get_opt_text(1));
  t.name = TRY(s.get_text(2));
  t.open_at = TRY(s.get_opt_i64(3));
  t.pax = TRY(s.get_i32(4));
  t.pax_on_table = TRY(s.get_i32(5));
  t.bill_demanded = TRY(get_flag(s, 6));
  t.disabled = TRY(get_flag(s, 7));
  t.zone_id = zone_id;
  return t;
}

// Prepares its own statement on each call, so the caller's open zones statement is not disturbed.
// A zone without tables gives an empty list, not an error.
Result<std::vector<TableRecord>> tables_of(db::Connection& conn, int64_t zone_id) {
  auto s = TRY(db::Statement::prepare(
      conn,
      "SELECT id, external_id, name, open_at, pax, pax_on_table, bill_demanded, disabled FROM "
      "tables WHERE zone_id = ?1 ORDER BY name ASC"));
  TRY(s.bind(1, zone_id));
  std::vector<TableRecord> tables;
  while (TRY(s.step())) tables.push_back(TRY(read_table(s, zone_id)));
  return tables;
}

// The indexes follow the items SELECT in prepare_menu_statements, where work_spaces is the last
// column, number 10. Adding a column before it shifts both its index and the ones after the
// insertion.
Result<ItemRecord> read_item(const db::Statement& s) {
  ItemRecord i;
  // The work-space column is read first: when several columns are bad, it names the failure.
  i.work_spaces = work_spaces_list(TRY(s.get_opt_text(10)));
  i.id = TRY(s.get_i64(0));
  i.external_id = TRY(s.get_opt_text(1));
  i.name = TRY(s.get_text(2));
  i.description = TRY(s.get_opt_text(3));
  i.price = TRY(s.get_f64(4));
  i.photo = TRY(s.get_opt_text(5));
  i.status = TRY(s.get_text(6));
  i.vat_rate = TRY(s.get_f64(7));
  i.sort_order = TRY(s.get_i32(8));
  i.extra_options = TRY(s.get_opt_text(9));
  return i;
}

// The child statements of the menu read, prepared once per call and run again for each
// parent row: preparing them anew for each of thousands of sections cost more than the rows.
struct MenuStatements {
  // Two separate statements are needed because both are in use at once: items runs to its end
  // while sections still stands on a row.
  db::Statement sections;
  db::Statement items;
};

// Either both statements are ready or the error of the first failing one is returned. They belong
// to the given connection and must be gone before it is.
Result<MenuStatements> prepare_menu_statements(db::Connection& conn) {
  MenuStatements st;
  st.sections = TRY(db::Statement::prepare(
      conn,
      "SELECT id, external_id, name, disabled, sort_order, is_for_admins FROM sections WHERE "
      "menu_id = ?1 ORDER BY sort_order ASC, name ASC"));
  st.items = TRY(db::Statement::prepare(
      conn,
      "SELECT id, external_id, name, description, price, photo, status, vat_rate, sort_order, "
      "extra_options, work_spaces FROM items WHERE section_id = ?1 ORDER BY sort_order ASC, "
      "name ASC"));
  return st;
}

Result<std::vector<ItemRecord>> items_of(db::Statement& s, int64_t section_id) {
  // The statement was run to its end for the previous section, so it has to be reset before it can
  // take a new id and start over. Parameter 1 is its only one, so rebinding it leaves nothing of
  // the previous section behind.
  s.reset();
  TRY(s.bind(1, section_id));
  std::vector<ItemRecord> items;
  while (TRY(s.step())) items.push_back(TRY(read_item(s)));
  return items;
}

// The sections statement stays open while the items statement runs for each of its rows.
Result<std::vector<SectionWithItems>> sections_of(MenuStatements& st, int64_t menu_id) {
  db::Statement& s = st.sections;
  // Resetting here starts the statement anew for each menu; the loop below never resets it, as
  // that would lose its place among the sections.
  s.reset();
  TRY(s.bind(1, menu_id));
  std::vector<SectionWithItems> sections;
  while (TRY(s.step())) {
    SectionWithItems sec;
    sec.id = TRY(s.get_i64(0));
    sec.external_id = TRY(s.get_opt_text(1));
    sec.name = TRY(s.get_text(2));
    sec.disabled = TRY(get_flag(s, 3));
    sec.sort_order = TRY(s.get_opt_i32(4));
    sec.is_for_admins = TRY(get_flag(s, 5));
    // Uses the other statement, so the current row of s survives the call. sec.id must already be
    // read, since it selects the items.
    sec.items = TRY(items_of(st.items, sec.id));
    sections.push_back(std::move(sec));
  }
  return sections;
}

// The text of a large catalogue runs to tens of megabytes. Grown by doubling, the reply
// would be copied over and over into fresh memory, and first touching fresh pages is what
// cost the most; so its size is worked out first and the text is written in one buffer.
size_t text_bound(const std::optional<std::string>& s) { return s ? s->size() : 0; }

// Walks the same tree the writer will and adds a fixed allowance per record to the lengths of its
// texts. A single menu named "Lunch" without external id or sections gives 2 + 160 + 5 = 167
// bytes. The result only sizes a reservation, so a low figure costs time, not correctness. A new
// text field should be added here if it can be long.
size_t reply_size_bound(const std::vector<MenuWithSections>& menus) {
  // Keys, punctuation and numbers of one record, generously; texts are added as they are
  // (escapes may make them longer, and then the buffer simply grows).
  constexpr size_t kMenu = 160, kSection = 160, kItem = 260;
  // The brackets of the outer array, which are there even when no menus exist.
  size_t n = 2;
  for (const auto& m : menus) {
    n += kMenu + m.name.size() + text_bound(m.external_id);
    for (const auto& sec : m.sections) {
      n += kSection + sec.name.size() + text_bound(sec.external_id);
      for (const auto& i : sec.items) {
        n += kItem + i.name.size() + i.status.size() + text_bound(i.external_id) +
             text_bound(i.description) + text_bound(i.photo) + text_bound(i.extra_options);
        // Three more bytes for each name's two quotes and comma, so "bar" counts as 6.
        for (const auto& w : i.work_spaces) n += w.size() + 3;
      }
    }
  }
  return n;
}

// The reservation has to come before the first write to be of use. The text is the same as it
// would be without it.
std::string reply_text(const std::vector<MenuWithSections>& menus) {
  json::Writer w;
  w.out().reserve(reply_size_bound(menus));
  json::write_value(w, menus);
  return w.take();
}

}  // namespace

// Only a JSON array of strings yields entries: ["bar","kitchen"] gives two names. NULL, malformed
// text and JSON of another shape all give an empty list, so one bad value does not fail the whole
// menu read. A failure to read the column itself is different: read_item returns that before
// calling this.
std::vector<std::string> work_spaces_list(const std::optional<std::string>& column) {
  if (!column) return {};
  auto list = json::from_text<std::vector<std::string>>(*column);
  if (!list.ok()) return {};
  return list.take();
}

Result<std::string> get_establishment(const db::DbHandle& db) {
  // The guard lives until the function returns, so the query and the reading of its row happen
  // under one lock. It is declared before the statement and therefore destroyed after it, which
  // means the statement is released while the lock is still held.
  auto guard = TRY(db.lock());
  auto s = TRY(db::Statement::prepare(
      guard.conn(),
      "SELECT id, external_id, name, slug_name, cif, address, invoice_address, business, "
      "currency, created_at, updated_at, synced FROM establishments LIMIT 1"));
  // An empty table is a normal answer, the JSON text null, and not an error. A failing step is
  // returned as an error by TRY, so the two cases stay apart.
  if (!TRY(s.step())) return std::string("null");
  EstablishmentRecord e;
  e.id = TRY(s.get_opt_i64(0));
  e.external_id = TRY(s.get_opt_text(1));
  e.name = TRY(s.get_text(2));
  e.slug_name = TRY(s.get_text(3));
  e.cif = TRY(s.get_text(4));
  e.address = TRY(s.get_text(5));
  e.invoice_address = TRY(s.get_text(6));
  e.business = TRY(s.get_text(7));
  e.currency = TRY(s.get_text(8));
  e.created_at = TRY(s.get_i64(9));
  e.updated_at = TRY(s.get_i64(10));
  e.synced = TRY(get_flag(s, 11));
  return json::to_text(e);
}

// The reply is a JSON array of zones in sort order, ties broken by name, each with its tables
// inside. Any column that cannot be read, in a zone or in one of its tables, fails the whole
// command; no partial list is returned.
Result<std::string> get_zones_with_tables(const db::DbHandle& db) {
  auto guard = TRY(db.lock());
  db::Connection& conn = guard.conn();
  auto s = TRY(db::Statement::prepare(
      conn,
      "SELECT id, external_id, name, disabled, sort_order, establishment_id FROM zones ORDER BY "
      "sort_order ASC, name ASC"));
  std::vector<ZoneWithTables> zones;
  while (TRY(s.step())) {
    ZoneWithTables z;
    z.id = TRY(s.get_i64(0));
    z.external_id = TRY(s.get_opt_text(1));
    z.name = TRY(s.get_text(2));
    z.disabled = TRY(get_flag(s, 3));
    z.sort_order = TRY(s.get_i32(4));
    // Runs a complete query on the same connection while s stands on the current zone. z.id has to
    // be read before this.
    z.tables = TRY(tables_of(conn, z.id));
    zones.push_back(std::move(z));
  }
  return json::to_text(zones);
}

// Three levels are read by nested statements under one lock: this loop over menus, sections_of for
// each menu and items_of for each section. Menus without sections and sections without items are
// kept, with empty lists, which a plain inner join would drop.
Result<std::string> get_menus_with_sections(const db::DbHandle& db) {
  auto guard = TRY(db.lock());
  db::Connection& conn = guard.conn();
  auto s = TRY(db::Statement::prepare(
      conn,
      "SELECT id, external_id, name, disabled, price, is_combined FROM menus ORDER BY name ASC"));
  // Prepared once before the loop and lent to sections_of for every menu. Being declared after
  // guard, the statements are destroyed before the lock is released.
  MenuStatements children = TRY(prepare_menu_statements(conn));
  std::vector<MenuWithSections> menus;
  while (TRY(s.step())) {
    MenuWithSections m;
    m.id = TRY(s.get_i64(0));
    m.external_id = TRY(s.get_opt_text(1));
    m.name = TRY(s.get_text(2));
    m.disabled = TRY(get_flag(s, 3));
    m.price = TRY(s.get_opt_f64(4));
    // A NULL column leaves the member unset, so the reply can tell "not given" from false. Any
    // nonzero number counts as true.
    if (auto combined = TRY(s.get_opt_i32(5))) m.is_combined = *combined != 0;
    m.sections = TRY(sections_of(children, m.id));
    menus.push_back(std::move(m));
  }
  // Goes through reply_text instead of json::to_text because this reply is the one that can grow
  // very large.
  return reply_text(menus);
}

// Disabled printers are filtered out by the query, as is a row whose disabled column is NULL,
// since NULL = 0 is not true in SQL. The disabled field of each record returned is therefore
// false.
Result<std::string> get_printers(const db::DbHandle& db) {
  auto guard = TRY(db.lock());
  auto s = TRY(db::Statement::prepare(
      guard.conn(),
      "SELECT id, external_id, name, ip, vendor_id, product_id, printer_type, disabled FROM "
      "printers WHERE disabled = 0 ORDER BY name ASC"));
  std::vector<PrinterRecord> printers;
  while (TRY(s.step())) {
    PrinterRecord p;
    p.id = TRY(s.get_i64(0));
    p.external_id = TRY(s.get_opt_text(1));
    p.name = TRY(s.get_text(2));
    p.ip = TRY(s.get_opt_text(3));
    // The ip, vendor and product columns may each be NULL, and a printer lacking them is still
    // listed. A number outside the 32-bit range is an error, not an empty value.
    p.vendor_id = TRY(s.get_opt_i32(4));
    p.product_id = TRY(s.get_opt_i32(5));
    p.printer_type = TRY(s.get_text(6));
    p.disabled = TRY(get_flag(s, 7));
    printers.push_back(std::move(p));
  }
  return json::to_text(printers);
}

}  // namespace tav::commands
