// The only writer of the catalogue tables: upserts keyed on external ids, id lookups, and the
// reset before a full push that keeps or clears the queue of paid bills.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "platform/result.h"
#include "sync/sync_records.h"

namespace tav::sync {

// "CAFÉ  Sol" -> "café--sol": full Unicode lower case, each blank a hyphen, nothing trimmed.
std::string slug_name(std::string_view name);
// "street, city, zip", or "" without an address.
std::string address_text(const std::optional<AndroidAddress>& address);
// The list as a compact JSON array of strings ("[]" when empty).
std::string work_spaces_text(const std::vector<std::string>& work_spaces);

// Plain operations over a connection the caller has locked; the caller also owns the
// transaction. Statements are prepared on first use and kept for the store's life, so one
// store serves one locked operation and must not outlive it. Errors are the database's own.
class CatalogueStore {
 public:
  explicit CatalogueStore(db::Connection& conn) : conn_(conn) {}
  CatalogueStore(const CatalogueStore&) = delete;
  CatalogueStore& operator=(const CatalogueStore&) = delete;

  // Empties the catalogue tables; the queue of paid bills survives only when new_id equals
  // the stored establishment's id. Prints its progress lines. The zones' and tables' local ids
  // are remembered first, so that the same zone or table pushed again gets its old id back:
  // the till keys its open orders by the table's local id.
  Result<void> reset_catalogue(const std::string& new_id);

  Result<void> upsert_establishment(const AndroidEstablishment& e);
  Result<void> upsert_zone(const AndroidZone& z, int64_t establishment_id);
  Result<void> upsert_table(const AndroidTable& t, int64_t zone_id);
  Result<int64_t> upsert_menu(const AndroidMenu& m, int64_t establishment_id);
  Result<int64_t> upsert_section(const AndroidMenuSection& s, int64_t menu_id);
  Result<void> upsert_item(const AndroidMenuItem& i, int64_t section_id);
  Result<void> upsert_printer(const AndroidPrinter& p, int64_t establishment_id);

  Result<int64_t> lookup_establishment_id(const std::string& external_id);
  Result<int64_t> lookup_zone_id(const std::string& external_id);
  Result<int64_t> lookup_menu_id(const std::string& external_id);
  Result<int64_t> lookup_section_id(const std::string& external_id);

  // The stored establishment's external id; none for no row or a NULL or non-text value.
  // A failing statement is an error: taking it for "no establishment" would clear the queue
  // of paid bills over a passing fault.
  Result<std::optional<std::string>> stored_establishment_external_id();

  // Finalizes the kept statements (before a second ROLLBACK attempt, say).
  void release_statements();

  enum Kind {
    kEstablishment,
    kZone,
    kTable,
    kMenu,
    kSection,
    kItem,
    kPrinter,
    kLookupEstablishment,
    kLookupZone,
    kLookupMenu,
    kLookupSection,
    kKindCount
  };

 private:
  // The kept statement of that kind, reset and with its bindings cleared.
  Result<db::Statement*> statement(Kind kind);
  Result<int64_t> lookup(Kind kind, const std::string& external_id);

  // A zone, table or printer row as it was before the reset. `parent` is a table's zone id.
  struct KeptRow {
    int64_t id = 0;
    std::string external_id;  // empty when the row had none
    int64_t parent = 0;
    std::string name;
    bool claimed = false;
  };
  Result<void> remember_local_ids();
  // The row the statement stands on (id, external id, for a table its zone id, name), or none
  // when one of these holds a value of another type (a blob name, say, left by another tool or
  // a damaged write). Such a row matches nothing: the push replaces it like any row it does not
  // name, rather than fail and leave the venue no way to repair its catalogue.
  static std::optional<KeptRow> read_kept_row(const db::Statement& s, bool has_parent);
  // The old local id of the pushed zone, table or printer: the row with its external id, else a row
  // without one under the same parent and with the same name. Each old id is handed out once;
  // none means a new row, whose id AUTOINCREMENT keeps above every id ever used, so an open
  // order of a removed table never lands on a new one.
  static std::optional<int64_t> claim_local_id(std::vector<KeptRow>& kept,
                                               const std::string& external_id,
                                               std::optional<int64_t> parent,
                                               const std::string& name);

  db::Connection& conn_;
  std::array<db::Statement, kKindCount> kept_;
  std::vector<KeptRow> kept_zones_;
  std::vector<KeptRow> kept_tables_;
  // The till remembers its chosen printer by local id.
  std::vector<KeptRow> kept_printers_;
};

// The text of an upsert: the INSERT line, the VALUES line, the conflict clause and one
// "col = excluded.col," line per updated column, ending with "synced = 1".
std::string upsert_sql(std::string_view insert, std::string_view values,
                       std::initializer_list<std::string_view> updated);

}  // namespace tav::sync
