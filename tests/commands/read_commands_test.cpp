// The catalogue read and printer lookup commands over a fixture catalogue: exact JSON, the
// orderings, and the texts of their failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/data_commands.h"
#include "commands/print_commands.h"
#include "db/db_fixture.h"
#include "db/db_handle.h"
#include "support/console_capture.h"

namespace tav::test {
namespace {

using Command = std::function<Result<std::string>(const db::DbHandle&)>;

// Runs the catalogue and printer read commands against migrated databases filled by SQL and
// compares their JSON or error text exactly. The rows below are chosen to force decisions: ties in
// the sort order, names whose byte order differs from the alphabet, NULLs, disabled rows and odd
// flag values. Most tests share the fixture's database through exec, answer and failure, while the
// table of failures builds a new one for each case. The last test compares a larger reply with a
// golden file on disk.
const char* kFixture = R"SQL(
INSERT INTO establishments (id, external_id, name, slug_name, cif, address, invoice_address,
  business, currency, created_at, updated_at, synced)
  VALUES (2, 'e2', 'Otro', 'otro', 'B2', '', '', 'restaurant', 'EUR', 1, 1, 0),
         (1, 'e1', 'Bar', 'bar', 'B1', 'C/ 1', 'C/ 1', 'restaurant', 'EUR', 1700000000000,
          1700000000001, 1);
INSERT INTO zones (id, external_id, name, establishment_id, created_at, updated_at, disabled,
  sort_order) VALUES
  (1, 'z-b', 'b', 1, 1, 1, 0, 1), (2, 'z-B', 'B', 1, 1, 1, 0, 1),
  (3, NULL, 'Terraza', 2, 1, 1, 1, 0), (4, 'z-a', 'Á', 1, 1, 1, 0, 1);
INSERT INTO tables (id, external_id, name, pay_type, open_at, pax, pax_on_table, zone_id,
  created_at, updated_at, disabled, bill_demanded) VALUES
  (10, 't10', 'Mesa 2', 'mixed', NULL, 0, 0, 2, 1, 1, 0, 0),
  (11, 't11', 'Mesa 10', 'mixed', NULL, 0, 0, 2, 1, 1, 0, 0),
  (12, 't12', 'Fuera', 'mixed', 1700000000000, 4, 2, 3, 1, 1, 1, 1);
INSERT INTO menus (id, external_id, name, price, is_combined, establishment_id, created_at,
  updated_at, disabled) VALUES
  (1, 'm1', 'Carta', 12.5, NULL, 1, 1, 1, 0), (2, 'm2', 'Bebidas', NULL, 2, 1, 1, 1, 0),
  (3, 'm3', 'almuerzo', 10, 0, 1, 1, 1, 1);
INSERT INTO sections (id, external_id, name, sort_order, menu_id, created_at, updated_at,
  disabled, is_for_admins) VALUES
  (1, 's1', 'S-5', -5, 1, 1, 1, 1, 0), (2, 's2', 'S-null', NULL, 1, 1, 1, 0, 0),
  (3, 's3', 'A', 1, 1, 1, 1, 0, 1);
INSERT INTO items (id, external_id, name, price, sort_order, extra_options, section_id,
  created_at, updated_at, description, photo, vat_rate, status, work_spaces) VALUES
  (1, 'i1', 'Flan', 10, 2, '[{"a":1}]', 3, 1, 1, NULL, NULL, 21, 'hidden', ' ["x", "", "x"] '),
  (2, 'i2', 'Agua', 1.5, 1, NULL, 3, 1, 1, 'Fría', 'a.png', 10.0, 'available', NULL),
  (3, 'i3', 'Café', 1.2, 2, NULL, 3, 1, 1, NULL, NULL, 10.0, 'available', '[1]');
INSERT INTO printers (id, external_id, name, ip, vendor_id, product_id, printer_type,
  establishment_id, disabled, created_at, updated_at, work_spaces) VALUES
  (3, 'p3', 'Alfa', '127.0.0.3', NULL, NULL, 'network', 1, 0, 1, 1, '["barra"]'),
  (1, 'p1', 'Zeta', NULL, 1208, 514, 'usb', 1, 0, 1, 1, NULL),
  (2, 'p2', 'Beta', '127.0.0.2', NULL, NULL, 'network', 1, 1, 1, 1, '["x"]'),
  (4, 'p4', 'Gamma', '127.0.0.4', NULL, NULL, 'network', 1, 0, 1, 1, '');
)SQL";

// Each test gets its own migrated database without catalogue rows. The helpers take and release
// the handle's lock within one call, because the commands lock the handle themselves.
class ReadCommands : public ::testing::Test {
 protected:
  // Must stay declared before db: members are built in this order and migrated() opens its file in
  // this directory. Destruction runs the other way, so the database is closed before the directory
  // goes.
  TempDir dir;
  db::DbHandle db{migrated()};

  db::Connection migrated() {
    // Captures the console while the migrations run and lets go of it when this function returns,
    // before the test body starts.
    ConsoleCapture quiet;
    db::Connection conn = open_test_db(dir);
    EXPECT_TRUE(db::run_migrations(conn).ok());
    return conn;
  }
  void exec(const std::string& sql) {
    auto g = db.lock();
    auto r = g->conn().exec(sql.c_str());
    // ASSERT_ leaves only this helper, so a test whose SQL failed is marked as failed but still
    // goes on to its next line.
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  // Returns the reply of a command that must succeed, or an empty text after marking the test
  // failed; no command here answers with an empty text, so the caller's comparison fails too.
  std::string answer(const Command& c) {
    auto r = c(db);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : "";
  }
  // The mirror of answer: the command must fail, and its message is returned. The unexpected reply
  // is printed only when the call succeeded, so the value is not read from a failed result.
  std::string failure(const Command& c) {
    auto r = c(db);
    EXPECT_FALSE(r.ok()) << *r;
    return r.ok() ? "" : r.error().message();
  }
};

TEST_F(ReadCommands, EmptyDatabase) {
  // A missing establishment is the JSON null and the lists are empty, but the printer
  // configuration needs one printer and treats none as a failure.
  EXPECT_EQ(answer(commands::get_establishment), "null");
  EXPECT_EQ(answer(commands::get_zones_with_tables), "[]");
  EXPECT_EQ(answer(commands::get_menus_with_sections), "[]");
  EXPECT_EQ(answer(commands::get_printers), "[]");
  EXPECT_EQ(answer(commands::get_available_printers), "[]");
  EXPECT_EQ(failure(commands::get_printer_config),
            "No hay impresoras configuradas: Query returned no rows");
}

TEST_F(ReadCommands, FixtureCatalogueAnswersExactJson) {
  exec(kFixture);
  // Establishment 2 is inserted first, yet the answer is the one with id 1; synced is stored as 1
  // and answered as true.
  EXPECT_EQ(answer(commands::get_establishment),
            R"({"id":1,"external_id":"e1","name":"Bar","slug_name":"bar","cif":"B1",)"
            R"("address":"C/ 1","invoice_address":"C/ 1","business":"restaurant","currency":"EUR",)"
            R"("created_at":1700000000000,"updated_at":1700000000001,"synced":true})");
  // Zones go by sort order and then by name in byte order: Terraza has 0, then B, b and Á tie on
  // 1, since capitals precede small letters and Á starts with a byte above ASCII. Table names are
  // compared as text, so Mesa 10 precedes Mesa 2. Disabled zones and tables are listed with their
  // flag, and zone 3 appears although it belongs to establishment 2.
  EXPECT_EQ(
      answer(commands::get_zones_with_tables),
      R"([{"id":3,"externalId":null,"name":"Terraza","disabled":true,"sortOrder":0,"tables":[)"
      R"({"id":12,"externalId":"t12","name":"Fuera","openAt":1700000000000,"pax":4,"paxOnTable":2,)"
      R"("billDemanded":true,"disabled":true,"zoneId":3}]},)"
      R"({"id":2,"externalId":"z-B","name":"B","disabled":false,"sortOrder":1,"tables":[)"
      R"({"id":11,"externalId":"t11","name":"Mesa 10","openAt":null,"pax":0,"paxOnTable":0,)"
      R"("billDemanded":false,"disabled":false,"zoneId":2},)"
      R"({"id":10,"externalId":"t10","name":"Mesa 2","openAt":null,"pax":0,"paxOnTable":0,)"
      R"("billDemanded":false,"disabled":false,"zoneId":2}]},)"
      R"({"id":1,"externalId":"z-b","name":"b","disabled":false,"sortOrder":1,"tables":[]},)"
      R"({"id":4,"externalId":"z-a","name":"Á","disabled":false,"sortOrder":1,"tables":[]}])");
  // Menus go by name in byte order, so almuerzo comes after Carta. Sections put a NULL sort order
  // first, then -5, then 1, and items that tie on 2 fall back to the name. The combined flag has
  // three outcomes: NULL stays null, 0 is false and 2 is true. Extra options are passed on as a
  // string and not parsed, and a workSpaces value of [1] becomes an empty list.
  EXPECT_EQ(
      answer(commands::get_menus_with_sections),
      R"([{"id":2,"externalId":"m2","name":"Bebidas","disabled":false,"price":null,"isCombined":true,"sections":[]},)"
      R"({"id":1,"externalId":"m1","name":"Carta","disabled":false,"price":12.5,"isCombined":null,"sections":[)"
      R"({"id":2,"externalId":"s2","name":"S-null","disabled":false,"sortOrder":null,"isForAdmins":false,"items":[]},)"
      R"({"id":1,"externalId":"s1","name":"S-5","disabled":true,"sortOrder":-5,"isForAdmins":false,"items":[]},)"
      R"({"id":3,"externalId":"s3","name":"A","disabled":false,"sortOrder":1,"isForAdmins":true,"items":[)"
      R"({"id":2,"externalId":"i2","name":"Agua","description":"Fría","price":1.5,"photo":"a.png",)"
      R"("status":"available","vatRate":10.0,"sortOrder":1,"extraOptions":null,"workSpaces":[]},)"
      R"({"id":3,"externalId":"i3","name":"Café","description":null,"price":1.2,"photo":null,)"
      R"("status":"available","vatRate":10.0,"sortOrder":2,"extraOptions":null,"workSpaces":[]},)"
      R"({"id":1,"externalId":"i1","name":"Flan","description":null,"price":10.0,"photo":null,)"
      R"("status":"hidden","vatRate":21.0,"sortOrder":2,"extraOptions":"[{\"a\":1}]",)"
      R"("workSpaces":["x","","x"]}]}]},)"
      R"({"id":3,"externalId":"m3","name":"almuerzo","disabled":true,"price":10.0,"isCombined":false,"sections":[]}])");
  // Ordered by name and without the disabled printer 2, unlike the zones and menus, which keep
  // their disabled rows.
  EXPECT_EQ(answer(commands::get_printers),
            R"([{"id":3,"externalId":"p3","name":"Alfa","ip":"127.0.0.3","vendorId":null,)"
            R"("productId":null,"printerType":"network","disabled":false},)"
            R"({"id":4,"externalId":"p4","name":"Gamma","ip":"127.0.0.4","vendorId":null,)"
            R"("productId":null,"printerType":"network","disabled":false},)"
            R"({"id":1,"externalId":"p1","name":"Zeta","ip":null,"vendorId":1208,"productId":514,)"
            R"("printerType":"usb","disabled":false}])");
  // The same three printers, but in id order: this statement has no ORDER BY, as its error text
  // further down shows, so the order is the one in which SQLite reads the table.
  EXPECT_EQ(answer(commands::get_available_printers),
            R"([{"id":1,"name":"Zeta","printerType":"usb","ipAddress":null,"vendorId":1208,)"
            R"("productId":514,"workSpaces":[]},)"
            R"({"id":3,"name":"Alfa","printerType":"network","ipAddress":"127.0.0.3",)"
            R"("vendorId":null,"productId":null,"workSpaces":["barra"]},)"
            R"({"id":4,"name":"Gamma","printerType":"network","ipAddress":"127.0.0.4",)"
            R"("vendorId":null,"productId":null,"workSpaces":[]}])");
  // Takes the first enabled printer that the statement yields, which is printer 1.
  EXPECT_EQ(answer(commands::get_printer_config),
            R"({"printerType":"usb","ipAddress":null,"vendorId":1208,"productId":514})");
  // With printer 1 disabled the answer moves on to printer 3, because printer 2 was disabled from
  // the start.
  exec("UPDATE printers SET disabled = 1 WHERE id = 1");
  EXPECT_EQ(
      answer(commands::get_printer_config),
      R"({"printerType":"network","ipAddress":"127.0.0.3","vendorId":null,"productId":null})");
}

TEST(WorkSpaces, OnlyAnArrayOfStringsCounts) {
  struct Case {
    std::optional<std::string> column;
    std::vector<std::string> expected;
  };
  // A value that is not wholly an array of strings gives an empty list and no error: one number
  // beside "a" discards both, and so does text or a comma after the last element. Blanks around
  // the array are allowed, and empty or repeated names are kept in order. The result therefore
  // does not tell a refused value from a real empty array.
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {"", {}},
      {"null", {}},
      {"[1,2]", {}},
      {R"([1,"a"])", {}},
      {R"(["a"] x)", {}},
      {R"(["a",])", {}},
      {R"({"a":"b"})", {}},
      {R"(" a ")", {}},
      {"[]", {}},
      {" \n[\"a\", \"\", \"a\"]\t", {"a", "", "a"}},
      {R"(["ñ\u00e9"])", {"ñé"}},
  };
  for (const auto& c : cases) {
    // A missing column value is printed as NULL, to tell it apart from the empty text in a failure
    // message.
    EXPECT_EQ(commands::work_spaces_list(c.column), c.expected) << c.column.value_or("NULL");
  }
}

// One way to spoil the fixture and the error it must cause. The expected text is used as a
// pattern, so a literal message with characters special to regular expressions would need
// escaping.
struct FailureCase {
  const char* name;
  const char* sql;  // applied to the fixture
  Command command;
  std::string expected;  // a regular expression for the whole text
};

TEST_F(ReadCommands, ColumnAndStatementFailuresFailTheWholeCommand) {
  // The index in these messages counts the selected columns from zero: with id, external_id and
  // name selected first, name is index 2. Where two columns of a row are spoiled, the message
  // shows which is read first, and work_spaces at index 10 is reported before name at index 2. The
  // \d+ patterns leave the offset within the statement open.
  const std::vector<FailureCase> cases = {
      {"vat_rate text", "UPDATE items SET vat_rate = 'abc' WHERE id = 3",
       commands::get_menus_with_sections, "Invalid column type Text at index: 7, name: vat_rate"},
      {"item name blob", "UPDATE items SET name = X'00' WHERE id = 1",
       commands::get_menus_with_sections, "Invalid column type Blob at index: 2, name: name"},
      {"work_spaces read first", "UPDATE items SET name = X'00', work_spaces = X'01' WHERE id = 1",
       commands::get_menus_with_sections,
       "Invalid column type Blob at index: 10, name: work_spaces"},
      {"item name not UTF-8", "UPDATE items SET name = CAST(X'FF41' AS TEXT) WHERE id = 2",
       commands::get_menus_with_sections,
       "Conversion error from type Text at index: 2, invalid utf-8 sequence"},
      {"section flag out of range", "UPDATE sections SET is_for_admins = 4294967296 WHERE id = 2",
       commands::get_menus_with_sections, "Integer 4294967296 out of range at index 5"},
      {"zone name blob", "UPDATE zones SET name = X'00' WHERE id = 4",
       commands::get_zones_with_tables, "Invalid column type Blob at index: 2, name: name"},
      {"table pax real", "UPDATE tables SET pax = 2.5 WHERE id = 12",
       commands::get_zones_with_tables, "Invalid column type Real at index: 4, name: pax"},
      {"establishment synced text", "UPDATE establishments SET synced = 'x' WHERE id = 1",
       commands::get_establishment, "Invalid column type Text at index: 11, name: synced"},
      {"printer vendor beyond 32 bits", "UPDATE printers SET vendor_id = 4294967296 WHERE id = 1",
       commands::get_printers, "Integer 4294967296 out of range at index 4"},
      {"missing column", "ALTER TABLE zones RENAME COLUMN sort_order TO position",
       commands::get_zones_with_tables,
       R"(no such column: sort_order in SELECT id, external_id, name, disabled, sort_order, )"
       R"(establishment_id FROM zones ORDER BY sort_order ASC, name ASC at offset \d+)"},
      {"printer name blob", "UPDATE printers SET name = X'00' WHERE id = 4",
       commands::get_available_printers,
       "Error recolectando impresoras: Invalid column type Blob at index: 1, name: name"},
      {"printer work_spaces read first",
       "UPDATE printers SET name = X'00', work_spaces = X'05' WHERE id = 3",
       commands::get_available_printers,
       "Error recolectando impresoras: Invalid column type Blob at index: 6, name: work_spaces"},
      {"first printer unreadable", "UPDATE printers SET ip = X'07' WHERE id = 1",
       commands::get_printer_config,
       "No hay impresoras configuradas: Invalid column type Blob at index: 1, name: ip"},
      {"printer statement refused", "ALTER TABLE printers RENAME COLUMN ip TO address",
       commands::get_available_printers,
       R"(Error preparando query de impresoras: no such column: ip in SELECT id, name, )"
       R"(printer_type, ip, vendor_id, product_id, work_spaces FROM printers WHERE disabled = 0 )"
       R"(at offset \d+)"},
      {"config statement refused", "ALTER TABLE printers RENAME COLUMN ip TO address",
       commands::get_printer_config,
       R"(Error preparando query de impresoras: no such column: ip in SELECT printer_type, ip, )"
       R"(vendor_id, product_id FROM printers WHERE disabled = 0 LIMIT 1 at offset \d+)"},
  };
  // Some cases rename columns, which would spoil the schema for the cases after them, so each one
  // starts from a new directory and database.
  for (const auto& c : cases) {
    // Declared before the connection and the handle, so that it is destroyed after them and the
    // file is closed by then.
    TempDir fresh;
    ConsoleCapture quiet;
    db::Connection conn = open_test_db(fresh);
    ASSERT_TRUE(db::run_migrations(conn).ok());
    ASSERT_TRUE(conn.exec(kFixture).ok());
    auto changed = conn.exec(c.sql);
    ASSERT_TRUE(changed.ok()) << c.name << ": " << changed.error().message();
    // The handle takes the connection over; from here on the database is reached only through the
    // handle and its lock.
    db::DbHandle handle(std::move(conn));
    auto r = c.command(handle);
    ASSERT_FALSE(r.ok()) << c.name << ": " << *r;
    // regex_match has to cover the whole message, so extra text before or after the expected words
    // fails the case.
    EXPECT_TRUE(std::regex_match(r.error().message(), std::regex(c.expected)))
        << c.name << ": " << r.error().message();
    // The lock is free again and nothing is left open.
    auto g = handle.lock();
    ASSERT_TRUE(g.ok());
    // Asking for the statement after null yields the connection's first prepared statement; a null
    // answer means that the failed command finalized all of its own.
    EXPECT_EQ(sqlite3_next_stmt(g->conn().raw(), nullptr), nullptr) << c.name;
  }
}

TEST_F(ReadCommands, WideUsbIdsPassThePrinterLookups) {
  exec(kFixture);
  // This is 2 to the power 32, one more than 32 bits can hold. get_printers refuses the same value
  // in the failure cases above, while the two lookups below read it into a wider integer and pass
  // it on.
  exec("UPDATE printers SET vendor_id = 4294967296 WHERE id = 1");
  EXPECT_EQ(answer(commands::get_printer_config),
            R"({"printerType":"usb","ipAddress":null,"vendorId":4294967296,"productId":514})");
  EXPECT_NE(answer(commands::get_available_printers).find(R"("vendorId":4294967296)"),
            std::string::npos);
}

TEST_F(ReadCommands, PoisonedLockRejectsEveryCommand) {
  exec(kFixture);
  // The catalogue is filled first because exec needs the lock, which is refused once the handle is
  // poisoned.
  poison(db);
  for (const Command& c :
       {Command(commands::get_establishment), Command(commands::get_zones_with_tables),
        Command(commands::get_menus_with_sections), Command(commands::get_printers),
        Command(commands::get_printer_config), Command(commands::get_available_printers)}) {
    // Being refused does not clear the state: the sixth command gets the same text as the first.
    EXPECT_EQ(failure(c), "poisoned lock: another task failed inside");
  }
}

// A mid-size catalogue whose reply is kept whole in golden/menus_mid.json: sections of
// several menus interleaved by id, ties, NULL sort orders and prices, escapes, an empty menu
// and an empty section, so that a faster read that changed a byte shows here.
const char* kMidCatalogue = R"SQL(
INSERT INTO establishments (id, external_id, name, slug_name, cif, address, invoice_address,
  business, currency, created_at, updated_at, synced)
  VALUES (1, 'e1', 'Bar', 'bar', 'B1', '', '', 'restaurant', 'EUR', 1, 1, 1);
INSERT INTO menus (id, external_id, name, price, is_combined, establishment_id, created_at,
  updated_at, disabled)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
  SELECT i, 'm' || i, 'Menú ' || (7 - i) || CASE i WHEN 2 THEN ' "especial"' ELSE '' END,
    CASE WHEN i % 3 = 0 THEN NULL ELSE i * 2.25 END,
    CASE i % 3 WHEN 0 THEN NULL WHEN 1 THEN 0 ELSE 2 END, 1, 1, 1, i % 2 FROM n;
INSERT INTO sections (id, external_id, name, sort_order, menu_id, created_at, updated_at,
  disabled, is_for_admins)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
  SELECT i, CASE WHEN i = 7 THEN NULL ELSE 's' || i END, 'Sección ' || (i % 4),
    CASE WHEN i % 5 = 0 THEN NULL ELSE i % 3 END, 1 + i % 5, 1, 1, i % 2, i % 3 = 0 FROM n;
INSERT INTO items (id, external_id, name, price, sort_order, extra_options, section_id,
  created_at, updated_at, description, photo, vat_rate, status, work_spaces)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
  SELECT i, 'i' || i, 'Plato ' || (i % 13) || CASE i % 17 WHEN 0 THEN char(9) || '\"' ELSE '' END,
    (i % 50) * 0.35, i % 4, CASE i % 6 WHEN 0 THEN '[{"name":"Extra","price":1.5}]' END,
    1 + i % 19, 1, 1, CASE i % 4 WHEN 0 THEN 'Línea' || char(10) || 'dos' END,
    CASE i % 9 WHEN 0 THEN 'p' || i || '.png' END, CASE i % 3 WHEN 0 THEN 21 ELSE 10 END,
    CASE i % 5 WHEN 0 THEN 'hidden' ELSE 'available' END,
    CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '["cocina"]' WHEN 2 THEN '["barra","cocina"]'
      ELSE '[]' END FROM n;
)SQL";

TEST_F(ReadCommands, MidSizeMenuReplyIsTheGoldenText) {
  // The rows are computed from a counter, with no random values or clock, so the reply is the same
  // on each run.
  exec(kMidCatalogue);
  const std::string reply = answer(commands::get_menus_with_sections);
  const std::filesystem::path golden =
      std::filesystem::path(TAV_COMMANDS_GOLDEN_DIR) / "menus_mid.json";
  // With this variable set the current reply becomes the golden text, and the comparison below
  // then matches itself, so set it only after an intended change of the reply. The stream is a
  // temporary that closes at the end of this statement, before the file is read back. Binary mode
  // keeps line ends from being translated.
  if (std::getenv("TAV_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << reply;
  std::ifstream in(golden, std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that is missing or cannot be opened reads as empty text, so this check reports its path
  // instead of a mismatch at byte 0.
  ASSERT_FALSE(expected.empty()) << golden;
  if (reply != expected) {
    // Counts the leading bytes that agree. If one text is the beginning of the other, this stops
    // at the length of the shorter one, which is still a valid start for substr.
    size_t at = 0;
    while (at < reply.size() && at < expected.size() && reply[at] == expected[at]) ++at;
    // Shows up to 120 bytes starting 40 before the difference: for a mismatch at byte 100 that is
    // 60 to 179, and near the start it begins at 0, because the unsigned subtraction would wrap
    // around. The cut counts bytes, so an accented letter at an edge may be split.
    FAIL() << "the reply leaves the golden text at byte " << at << ":\n  got      "
           << reply.substr(at > 40 ? at - 40 : 0, 120) << "\n  expected "
           << expected.substr(at > 40 ? at - 40 : 0, 120);
  }
}

}  // namespace
}  // namespace tav::test
