// Catalogue upserts, lookups and the reset before a full push.
#include "sync/catalogue_store.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/lowercase.h"

namespace tav::sync {
namespace {

// Writes pushed records into the SQLite catalogue tables through one lazily prepared statement per
// Kind, where enum value, SQL text and kept slot share an index. An upsert fetches its statement,
// binds values in parameter order through Binder and runs it; menus and sections then return the
// row id their children are stored under. Parents must go in before children. reset_catalogue
// remembers the ids of zones, tables and printers before it deletes them, and later upserts claim
// them back, so both must use the same store object.
int64_t flag(bool b) { return b ? 1 : 0; }

// Indexed by Kind, so the order of the texts must follow the enum: the seven upserts, then the
// four lookups.
const std::string& sql_of(CatalogueStore::Kind kind) {
  // Built once, on the first call. Columns missing from an updated list, such as created_at, the
  // parent's id and the row's own id, keep their stored values on a conflict.
  static const std::string texts[CatalogueStore::kKindCount] = {
      upsert_sql("INSERT INTO establishments (external_id, name, slug_name, cif, address, "
                 "invoice_address, business, currency, created_at, updated_at, synced)",
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1)",
                 {"name", "cif", "address", "invoice_address", "updated_at"}),
      upsert_sql("INSERT INTO zones (external_id, name, disabled, sort_order, extra_price, "
                 "establishment_id, created_at, updated_at, synced, id)",
                 "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, 1, ?8)",
                 {"name", "disabled", "sort_order", "updated_at"}),
      upsert_sql(
          "INSERT INTO tables (external_id, name, pay_type, open_at, pax, pax_on_table, "
          "bill_demanded, disabled, delivery_fee, takeaway_fee, zone_id, created_at, "
          "updated_at, synced, id)",
          "VALUES (?1, ?2, 'mixed', ?3, ?4, ?5, ?6, ?7, 0, 0, ?8, ?9, ?10, 1, ?11)",
          {"name", "open_at", "pax", "pax_on_table", "bill_demanded", "disabled", "updated_at"}),
      upsert_sql("INSERT INTO menus (external_id, name, disabled, price, is_combined, "
                 "establishment_id, created_at, updated_at, synced)",
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)",
                 {"name", "disabled", "price", "is_combined", "updated_at"}),
      upsert_sql("INSERT INTO sections (external_id, name, disabled, sort_order, is_for_admins, "
                 "menu_id, created_at, updated_at, synced)",
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)",
                 {"name", "disabled", "sort_order", "is_for_admins", "updated_at"}),
      upsert_sql("INSERT INTO items (external_id, name, description, price, photo, status, "
                 "vat_rate, sort_order, extra_options, work_spaces, section_id, created_at, "
                 "updated_at, synced)",
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1)",
                 {"name", "description", "price", "photo", "status", "vat_rate", "sort_order",
                  "extra_options", "work_spaces", "updated_at"}),
      upsert_sql("INSERT INTO printers (external_id, name, ip, vendor_id, product_id, "
                 "printer_type, work_spaces, establishment_id, disabled, created_at, updated_at, "
                 "synced, id)",
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12)",
                 {"name", "ip", "vendor_id", "product_id", "printer_type", "work_spaces",
                  "disabled", "updated_at"}),
      "SELECT id FROM establishments WHERE external_id = ?1",
      "SELECT id FROM zones WHERE external_id = ?1",
      "SELECT id FROM menus WHERE external_id = ?1",
      "SELECT id FROM sections WHERE external_id = ?1",
  };
  return texts[kind];
}

// Binds ?1, ?2 ... in order; the first failure wins.
struct Binder {
  db::Statement& s;
  int next = 1;
  Result<void> status;
  template <class V>
  Binder& operator()(const V& v) {
    // Once status holds an error, later calls skip the bind, so a whole chain needs just one check
    // at its end, before run().
    if (status.ok()) status = s.bind(next, v);
    ++next;
    return *this;
  }
};

}  // namespace

// Each updated column's line ends in a comma that the closing "synced = 1" completes, so an empty
// list still gives a well-formed SET clause.
std::string upsert_sql(std::string_view insert, std::string_view values,
                       std::initializer_list<std::string_view> updated) {
  const std::string indent9(9, ' ');
  const std::string indent12(12, ' ');
  std::string s(insert);
  s += '\n' + indent9;
  s += values;
  // SQLite accepts this clause only if external_id has a unique index or constraint; without one
  // the prepare fails.
  s += '\n' + indent9 + "ON CONFLICT(external_id) DO UPDATE SET\n";
  for (std::string_view col : updated) {
    s += indent12;
    s += col;
    s += " = excluded.";
    s += col;
    s += ",\n";
  }
  s += indent12 + "synced = 1";
  return s;
}

std::string slug_name(std::string_view name) {
  std::string slug = platform::unicode_lower(name);
  // In UTF-8 the byte of a blank never occurs inside a multi-byte character, so a bytewise
  // replacement cannot split one. Tabs are left as they are.
  for (char& c : slug) {
    if (c == ' ') c = '-';
  }
  return slug;
}

// Empty parts keep their separators: street "Calle 1", an empty city and zip "28001" give "Calle
// 1, , 28001".
std::string address_text(const std::optional<AndroidAddress>& address) {
  if (!address) return "";
  return address->address + ", " + address->city + ", " + address->zip_code;
}

std::string work_spaces_text(const std::vector<std::string>& work_spaces) {
  return json::to_text(work_spaces);
}

void CatalogueStore::release_statements() {
  for (auto& s : kept_) s = db::Statement();
}

// The pointer leads into kept_, which keeps ownership. Asking for the same kind again resets that
// statement, so one use must be finished before the next.
Result<db::Statement*> CatalogueStore::statement(Kind kind) {
  db::Statement& s = kept_[kind];
  if (s.raw() == nullptr) {
    s = TRY(db::Statement::prepare(conn_, sql_of(kind)));
  } else {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    s.reset();
  }
  return &s;
}

// A missing row is an error, not an id of 0, so that no child is stored under a parent that does
// not exist.
Result<int64_t> CatalogueStore::lookup(Kind kind, const std::string& external_id) {
  db::Statement* s = TRY(statement(kind));
  TRY(s->bind(1, external_id));
  bool row = TRY(s->step());
  if (!row) return Error("Query returned no rows");
  int64_t id = TRY(s->get_i64(0));
  // The id is read first because the reset ends the current row. Without the reset the SELECT
  // would stay active until its next use or release.
  s->reset();
  return id;
}

Result<int64_t> CatalogueStore::lookup_establishment_id(const std::string& external_id) {
  return lookup(kLookupEstablishment, external_id);
}
Result<int64_t> CatalogueStore::lookup_zone_id(const std::string& external_id) {
  return lookup(kLookupZone, external_id);
}
Result<int64_t> CatalogueStore::lookup_menu_id(const std::string& external_id) {
  return lookup(kLookupMenu, external_id);
}
Result<int64_t> CatalogueStore::lookup_section_id(const std::string& external_id) {
  return lookup(kLookupSection, external_id);
}

Result<std::optional<std::string>> CatalogueStore::stored_establishment_external_id() {
  // Not a kept statement: it ends with this call, so its read of establishments is not still open
  // when the reset deletes from that table.
  auto s = TRY(db::Statement::prepare(conn_, "SELECT external_id FROM establishments LIMIT 1"));
  bool row = TRY(s.step());
  if (!row) return std::optional<std::string>();
  auto id = s.get_opt_text(0);
  if (!id.ok()) return std::optional<std::string>();
  return id.take();
}

// Without a parent the columns are id, external_id, name; with one, the zone id sits at index 2
// and moves the name to index 3.
std::optional<CatalogueStore::KeptRow> CatalogueStore::read_kept_row(const db::Statement& s,
                                                                     bool has_parent) {
  auto id = s.get_i64(0);
  auto external_id = s.get_opt_text(1);
  auto parent = has_parent ? s.get_i64(2) : Result<int64_t>(int64_t{0});
  auto name = s.get_text(has_parent ? 3 : 2);
  if (!id.ok() || !external_id.ok() || !parent.ok() || !name.ok()) return std::nullopt;
  KeptRow row;
  row.id = *id;
  row.external_id = external_id->value_or("");
  row.parent = *parent;
  row.name = name.take();
  return row;
}

Result<void> CatalogueStore::remember_local_ids() {
  struct Source {
    const char* sql;
    bool has_parent;
    std::vector<KeptRow>& kept;
  };
  for (const Source& source : {
           Source{"SELECT id, external_id, name FROM zones", false, kept_zones_},
           Source{"SELECT id, external_id, zone_id, name FROM tables", true, kept_tables_},
           Source{"SELECT id, external_id, name FROM printers", false, kept_printers_},
       }) {
    source.kept.clear();
    auto s = TRY(db::Statement::prepare(conn_, source.sql));
    while (TRY(s.step())) {
      if (auto row = read_kept_row(s, source.has_parent)) {
        source.kept.push_back(std::move(*row));
      }
    }
  }
  return {};
}

// Say the kept rows are 7 (external id z1, "Bar") and 8 (no external id, "Patio"), with no parent
// given. A push of z1 gets 7 whatever its name, z2 named "Patio" gets 8, and a further "Patio"
// gets none.
std::optional<int64_t> CatalogueStore::claim_local_id(std::vector<KeptRow>& kept,
                                                      const std::string& external_id,
                                                      std::optional<int64_t> parent,
                                                      const std::string& name) {
  auto claim = [](KeptRow& row) {
    row.claimed = true;
    return std::optional<int64_t>(row.id);
  };
  // An empty pushed id must skip this pass, or it would match the first unclaimed row without an
  // external id, whatever its name.
  if (!external_id.empty()) {
    for (KeptRow& row : kept) {
      if (!row.claimed && row.external_id == external_id) return claim(row);
    }
  }
  // A row stored without an external id can only be recognised by where it is and its name.
  for (KeptRow& row : kept) {
    if (!row.claimed && row.external_id.empty() && row.name == name &&
        (!parent || row.parent == *parent)) {
      return claim(row);
    }
  }
  return std::nullopt;
}

Result<void> CatalogueStore::reset_catalogue(const std::string& new_id) {
  console::out("🧹 Limpiando datos del establecimiento anterior...\n");
  // Both reads come before the deletes: afterwards there would be no stored establishment to
  // compare with and no local ids to remember.
  std::optional<std::string> previous = TRY(stored_establishment_external_id());
  TRY(remember_local_ids());
  // Rows go before the rows they refer to, establishments last. An error part-way leaves the
  // earlier deletes in place until the caller rolls back.
  for (const char* sql :
       {"DELETE FROM items", "DELETE FROM sections", "DELETE FROM menus", "DELETE FROM tables",
        "DELETE FROM zones", "DELETE FROM printers", "DELETE FROM establishments"}) {
    auto s = TRY(db::Statement::prepare(conn_, sql));
    TRY(s.run());
  }
  // Clearing is the default, and a single case turns it off: with e1 stored, a push of e1 keeps
  // the queue and a push of e2 clears it.
  bool clear_queue = true;
  if (!previous) {
    console::out("⚠️  No hay establecimiento previo. Limpiando pending_registers...\n");
  } else if (*previous != new_id) {
    console::out("⚠️  Cambio de establecimiento detectado (de '" + *previous + "' a '" +
                 new_id + "'). Limpiando pending_registers...\n");
  } else {
    console::out("✅ Mismo establecimiento ('" + new_id +
                 "'). Manteniendo pending_registers pendientes de sincronizar.\n");
    clear_queue = false;
  }
  if (clear_queue) {
    auto s = TRY(db::Statement::prepare(conn_, "DELETE FROM pending_registers"));
    TRY(s.run());
  }
  console::out("✅ Datos anteriores eliminados\n");
  return {};
}

Result<void> CatalogueStore::upsert_establishment(const AndroidEstablishment& e) {
  // Milliseconds here, whereas the other upserts store their times in seconds.
  const int64_t now = platform::now_epoch_millis();
  const std::string address = address_text(e.address);
  db::Statement* s = TRY(statement(kEstablishment));
  Binder b{*s};
  // One address text fills both address and invoice_address, and now is bound twice, for
  // created_at and updated_at.
  b(e.id)(e.name)(slug_name(e.name))(e.cif)(address)(address)("restaurant")("EUR")(now)(now);
  TRY(std::move(b.status));
  TRY(s->run());
  return {};
}

Result<void> CatalogueStore::upsert_zone(const AndroidZone& z, int64_t establishment_id) {
  const int64_t now = platform::now_epoch_seconds();
  // The claimed id matters to an insert only; on an external_id conflict the stored row keeps the
  // id it has. Without a claim, SQLite assigns the id.
  const std::optional<int64_t> local_id = claim_local_id(kept_zones_, z.id, std::nullopt, z.name);
  db::Statement* s = TRY(statement(kZone));
  Binder b{*s};
  // The calls must follow the numbers in the SQL text: establishment_id is the fifth value and so
  // ?5, local_id the eighth and so ?8.
  b(z.id)(z.name)(flag(z.disabled))(int64_t{z.sort_order})(establishment_id)(now)(now)(local_id);
  TRY(std::move(b.status));
  TRY(s->run());
  return {};
}

Result<void> CatalogueStore::upsert_table(const AndroidTable& t, int64_t zone_id) {
  const int64_t now = platform::now_epoch_seconds();
  // zone_id is compared with the zone id remembered before the reset, so zones must be upserted
  // first. A table without an external id that stood in zone 3 is recognised by name only if its
  // zone has got id 3 back.
  const std::optional<int64_t> local_id = claim_local_id(kept_tables_, t.id, zone_id, t.name);
  db::Statement* s = TRY(statement(kTable));
  std::optional<int64_t> open_at;
  if (t.open_at) open_at = t.open_at->value;
  Binder b{*s};
  b(t.id)(t.name)(open_at)(int64_t{t.pax.value_or(0)})(int64_t{t.pax_on_table})(
      flag(t.bill_demanded))(flag(t.disabled))(zone_id)(now)(now)(local_id);
  TRY(std::move(b.status));
  TRY(s->run());
  return {};
}

Result<int64_t> CatalogueStore::upsert_menu(const AndroidMenu& m, int64_t establishment_id) {
  const int64_t now = platform::now_epoch_seconds();
  db::Statement* s = TRY(statement(kMenu));
  Binder b{*s};
  b(m.id)(m.name)(flag(m.disabled))(m.price)(flag(m.is_combined))(establishment_id)(now)(now);
  TRY(std::move(b.status));
  TRY(s->run());
  // Looked up rather than taken from SQLite's last insert id, which does not change when the
  // upsert turns into an update.
  return lookup_menu_id(m.id);
}

Result<int64_t> CatalogueStore::upsert_section(const AndroidMenuSection& sec, int64_t menu_id) {
  const int64_t now = platform::now_epoch_seconds();
  db::Statement* s = TRY(statement(kSection));
  Binder b{*s};
  b(sec.id)(sec.name)(flag(sec.disabled))(int64_t{sec.sort_order})(flag(sec.is_for_admins))(
      menu_id)(now)(now);
  TRY(std::move(b.status));
  TRY(s->run());
  return lookup_section_id(sec.id);
}

// Items, like menus and sections, claim no old id: after a reset they are inserted without one.
Result<void> CatalogueStore::upsert_item(const AndroidMenuItem& i, int64_t section_id) {
  const int64_t now = platform::now_epoch_seconds();
  const std::string work_spaces = work_spaces_text(i.work_spaces);
  db::Statement* s = TRY(statement(kItem));
  Binder b{*s};
  b(i.id)(i.name)(i.description)(i.price)(i.photo)(i.status)(i.vat_rate)(int64_t{i.sort_order})(
      i.extra_options)(work_spaces)(section_id)(now)(now);
  TRY(std::move(b.status));
  TRY(s->run());
  return {};
}

Result<void> CatalogueStore::upsert_printer(const AndroidPrinter& p, int64_t establishment_id) {
  const int64_t now = platform::now_epoch_seconds();
  const std::string work_spaces = work_spaces_text(p.work_spaces);
  std::optional<int64_t> vendor;
  std::optional<int64_t> product;
  if (p.vendor_id) vendor = *p.vendor_id;
  if (p.product_id) product = *p.product_id;
  // Only a full push resets the printers; a printer-list push updates them in place and
  // finds nothing kept here, so its rows keep their ids through the upsert.
  const std::optional<int64_t> local_id =
      claim_local_id(kept_printers_, p.id, std::nullopt, p.name);
  db::Statement* s = TRY(statement(kPrinter));
  Binder b{*s};
  b(p.id)(p.name)(p.ip)(vendor)(product)(p.printer_type)(
      work_spaces)(establishment_id)(flag(p.disabled))(now)(now)(local_id);
  TRY(std::move(b.status));
  TRY(s->run());
  return {};
}

}  // namespace tav::sync
