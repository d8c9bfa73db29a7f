// The bill queue export: the sync form of stored bills, byte for byte, and its console dump.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/console_capture.h"
#include "support/db_lock.h"
#include "sync/bill_export.h"
#include "sync/sync_handlers.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

using sync::handle_pending_sync;

// Reads in binary mode, so line ends are compared as stored. A file that cannot be opened gives an
// empty string; the export test still fails then, because an empty prefix leaves the whole reply
// to match a pattern meant for the timestamp alone.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(TAV_SYNC_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A bill stored by the bill-saving command: two order groups, the second one with a line of
// quantity 0, payments with and without a card id.
const std::string kRegisterA =
    R"({"type":"order","tableId":"t1","tableName":"Mesa 1","items":[{"itemId":"i1","name":"Bravas","basePrice":5.0,"vatRate":10.0,"quantity":2,"chosenOptions":[{"name":"Alioli","extraPrice":0.5}],"totalPrice":11.0},{"itemId":"i9","name":"Menú","basePrice":0.0,"vatRate":10.0,"quantity":1,"chosenOptions":[],"totalPrice":0.0,"menuId":"m1","menuName":"Menú del día","menuPrice":12.0,"sectionId":"s1","sectionName":"Primeros","menuGroupId":"g1","isFromCombinedMenu":true}],"paymentHistory":[{"type":"cash","amount":20.0,"moneiId":null},{"type":"card","amount":5.5,"moneiId":"m-1"}],"subtotal":20.45,"iva":5.05,"total":25.5,"openAt":1700000000000,"closedAt":1700000000000,"ordersHash":"Y29kZT1BQjEyJm9wZW5BdD0xNzAwMDAwMDAwMDAw","tip":1.0,"paxOnTable":2,"registerBy":"Ana","concept":"Cena"})";
// The first order group has the same content as kRegisterA. The second repeats its payments and
// totals but holds one line of quantity 0, which yields no units.
const std::string kOrdersA =
    R"([{"type":"order","tableId":"t1","tableName":"Mesa 1","items":[{"itemId":"i1","name":"Bravas","basePrice":5.0,"vatRate":10.0,"quantity":2,"chosenOptions":[{"name":"Alioli","extraPrice":0.5}],"totalPrice":11.0},{"itemId":"i9","name":"Menú","basePrice":0.0,"vatRate":10.0,"quantity":1,"chosenOptions":[],"totalPrice":0.0,"menuId":"m1","menuName":"Menú del día","menuPrice":12.0,"sectionId":"s1","sectionName":"Primeros","menuGroupId":"g1","isFromCombinedMenu":true}],"paymentHistory":[{"type":"cash","amount":20.0,"moneiId":null},{"type":"card","amount":5.5,"moneiId":"m-1"}],"subtotal":20.45,"iva":5.05,"total":25.5,"openAt":1700000000000,"closedAt":1700000000000,"ordersHash":"Y29kZT1BQjEyJm9wZW5BdD0xNzAwMDAwMDAwMDAw","tip":1.0,"paxOnTable":2,"registerBy":"Ana","concept":"Cena"},{"type":"order","tableId":"t1","tableName":"Mesa 1","items":[{"itemId":"i3","name":"Agua","basePrice":1.5,"vatRate":10.0,"quantity":0,"chosenOptions":[],"totalPrice":0.0,"menuGroupId":"g2"}],"paymentHistory":[{"type":"cash","amount":20.0,"moneiId":null},{"type":"card","amount":5.5,"moneiId":"m-1"}],"subtotal":20.45,"iva":5.05,"total":25.5,"openAt":1700000000000,"closedAt":1700000000000,"ordersHash":"Y29kZT1BQjEyJm9wZW5BdD0xNzAwMDAwMDAwMDAw","tip":1.0,"paxOnTable":2,"registerBy":"Ana","concept":"Cena"}])";
// An older stored form: snake_case keys, no orders hash, numbers where texts could be.
const std::string kRegisterB =
    R"({"table_id":"t2","table_name":"Barra","total":12,"payment_history":[{"type":"cash","amount":12}],"pax_on_table":4294967297})";
// The bare 5 and 7 stand where an order and an item are expected, and the item has a null id and a
// real number as its quantity.
const std::string kOrdersB = R"([5,{"items":[{"itemId":null,"quantity":2.0},7]}])";

// dir comes before db so that the directory exists when the database is opened in it and is
// destroyed after the handle.
class ExportTest : public ::testing::Test {
 protected:
  TempDir dir;
  db::DbHandle db{open_migrated_db(dir)};
};

TEST_F(ExportTest, StoredBillsExportByteForByteWithTheirDump) {
  // The bills are queued out of order on purpose: by creation time the export visits
  // register_1700000000000_t1_1700000000000123, register_b, register_c, then register_d.
  queue_bill(db, "register_d", 1700000009000, "[1]", R"({"not":"a list"})");
  queue_bill(db, "register_1700000000000_t1_1700000000000123", 1700000000000, kRegisterA, kOrdersA);
  queue_bill(db, "register_c", 1700000007000, "{}", "[1,");
  queue_bill(db, "register_b", 1700000005000, kRegisterB, kOrdersB);
  // This bill is older than the others, so it would come first in the reply if the synced mark set
  // below did not keep it out.
  queue_bill(db, "register_synced", 1600000000000, kRegisterA, kOrdersA);
  exec(db, "UPDATE pending_registers SET synced = 1 WHERE local_id = 'register_synced'");

  ConsoleCapture cap;
  auto reply = handle_pending_sync(db);
  ASSERT_TRUE(reply.ok());
  const std::string text = json::to_text(*reply);
  const std::string prefix = golden("export_reply_prefix.json");
  // Also guards the calls below, since substr throws when its start lies beyond the end of the
  // text.
  ASSERT_GT(text.size(), prefix.size());
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  // The golden prefix stops just before the timestamp, the one part that varies: thirteen digits,
  // thus milliseconds, and the closing brace.
  EXPECT_TRUE(std::regex_match(text.substr(prefix.size()), std::regex(R"(\d{13}\})")))
      << text.substr(prefix.size());
  EXPECT_EQ(cap.out(), "📋 Consultando datos pendientes de sincronización...\n" +
                           golden("export_dump.txt") +
                           "✅ Encontrados 3 registers pendientes de sincronización\n");
  // The warnings follow the creation times: register_b has no orders hash, register_c has a list
  // cut off at its third character, register_d again has no hash. register_c is left out, which
  // makes 3 exported bills of the 4 pending.
  EXPECT_EQ(cap.err(),
            "⚠️ ordersHash no encontrado en register_data, generando fallback\n"
            "⚠️ Error al parsear orders_data: EOF while parsing a value at line 1 column 3\n"
            "⚠️ ordersHash no encontrado en register_data, generando fallback\n");

  // Nothing was changed: a second export answers the same bills with the same order ids.
  ConsoleCapture again;
  auto second = handle_pending_sync(db);
  ASSERT_TRUE(second.ok());
  std::string second_text = json::to_text(*second);
  EXPECT_EQ(second_text.substr(0, prefix.size()), prefix);
}

TEST_F(ExportTest, EmptyQueue) {
  ConsoleCapture cap;
  auto reply = handle_pending_sync(db);
  ASSERT_TRUE(reply.ok());
  // With nothing queued both lists are still written, as empty lists, rather than dropped from the
  // reply.
  EXPECT_TRUE(std::regex_match(
      json::to_text(*reply),
      std::regex(
          R"(\{"hasPendingData":false,"tables":\[\],"registers":\[\],"timestamp":\d{13}\})")));
  EXPECT_EQ(cap.out(),
            "📋 Consultando datos pendientes de sincronización...\n"
            "✅ Encontrados 0 registers pendientes de sincronización\n");
}

// The fields of one bill, exported alone (without the dump).
std::string exported(const std::string& register_data, const std::string& orders_data = "[]") {
  ConsoleCapture quiet;
  std::string dump;
  auto v = sync::export_bill({"register_x", register_data, orders_data, 1700000000000}, dump);
  return v ? json::write(*v) : "left out";
}

// Gives one field as JSON text, or a bare word when there is none: "left out" for a bill not
// exported, "absent" for a missing key. A real string value keeps its JSON quotes, so it cannot be
// mistaken for either word.
std::string field_of(const std::string& register_data, const std::string& key,
                     const std::string& orders_data = "[]") {
  ConsoleCapture quiet;
  std::string dump;
  auto v = sync::export_bill({"register_x", register_data, orders_data, 1700000000000}, dump);
  if (!v) return "left out";
  auto it = v->find(key);
  return it == v->end() ? "absent" : json::write(*it);
}

// The expected value is compared as text, so 25.0 and 25 are different results.
struct FieldCase {
  const char* name;
  std::string register_data;
  std::string key;
  std::string expected;
};

TEST(BillExport, FieldFallbacks) {
  // A first key that is present with the wrong kind of value still hides the second: tableId 5
  // gives "unknown", not the t9 of table_id. The diners count keeps the low 32 bits, read as
  // signed: 4294967297 is 2^32 + 1 and gives 1, 4294967295 is 2^32 - 1 and gives -1.
  // 9223372036854775808 is one more than a signed 64-bit integer holds, so the field is absent. A
  // missing openAt or closedAt, or one that is not an integer, falls back to the bill's creation
  // time.
  const std::vector<FieldCase> cases = {
      {"table_id alone", R"({"table_id":"t9"})", "ordersFinished",
       R"({"metadata":{"closeTableAt":1700000000000,"openTableAt":1700000000000,"tableId":"t9","tableName":"Unknown"},"orders":[],"table":"t9"})"},
      {"tableId wrong kind hides table_id",
       R"({"tableId":5,"table_id":"t9","openAt":1.0,"closed_at":7})", "ordersFinished",
       R"({"metadata":{"closeTableAt":7,"openTableAt":1700000000000,"tableId":"unknown","tableName":"Unknown"},"orders":[],"table":"unknown"})"},
      {"list register: total default", "[1,2]", "total", "0.0"},
      {"list register: tip default", "[1,2]", "tip", "0.0"},
      {"integer total as real", R"({"total":25})", "total", "25.0"},
      {"string total", R"({"total":"25"})", "total", "0.0"},
      {"diners low 32 bits", R"({"paxOnTable":4294967297})", "paxOnTable", "1"},
      {"diners negative wrap", R"({"pax_on_table":4294967295})", "paxOnTable", "-1"},
      {"diners real", R"({"paxOnTable":2.0})", "paxOnTable", "absent"},
      {"diners beyond i64", R"({"paxOnTable":9223372036854775808})", "paxOnTable", "absent"},
      {"registerBy snake", R"({"register_by":"Ana"})", "registerBy", R"("Ana")"},
      {"concept has no second key", R"({"Concept":"x"})", "concept", "absent"},
      {"hash fallback", R"({"orders_hash":5})", "ordersHash", R"("1700000000000_register_x")"},
      {"payments snake", R"({"payment_history":[{"type":"cash","amount":1}]})", "paymentType",
       R"([{"amount":1,"moneiId":"","type":"cash"}])"},
      {"payments kept and completed",
       R"({"paymentHistory":[{"moneiId":null},{"moneiId":7},"x",{}]})", "paymentType",
       R"([{"moneiId":""},{"moneiId":7},"x",{"moneiId":""}])"},
      {"payments wrong kind", R"({"paymentHistory":{},"payment_history":[1]})", "paymentType",
       "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field_of(c.register_data, c.key), c.expected) << c.name;
  }
}

TEST(BillExport, OrdersAreIdentifiedAndExpandedPerUnit) {
  // Each item becomes one entry per unit: quantity 3 gives three, 0 and -2 give none, and a
  // missing or text quantity counts as one. That makes 3 + 1 + 1 + 1 = 6 entries. Item m has a
  // menuId but no menuName and so gets a section and no menu; item p gets a menu without the
  // price, which is a text here.
  const std::string orders =
      R"([{"tableId":"t1","localId":"old","createdAt":1,"paymentHistory":[{"moneiId":null}],)"
      R"("items":[{"itemId":"a","quantity":3,"chosenOptions":[{"name":"x","extraPrice":1.0}]},)"
      R"({"itemId":"z","quantity":0},{"itemId":"n","quantity":-2},{"quantity":"2"},)"
      R"({"itemId":"m","menuId":"m1","sectionId":"s1","sectionName":"S"},)"
      R"({"itemId":"p","menuId":"m1","menuName":"Menu","menuPrice":"12"}]},)"
      R"(7,{"tableId":3,"items":"none"}])";
  // The localId is built from the bill's creation time, the order's table and its position in the
  // list, replacing the stored "old". The bare 7 takes position 1, so the next order ends in 2.
  // That order's tableId 3 is not a text: the id says "unknown" while the field keeps 3. The null
  // moneiId also stays null here, whereas paymentType turns it into an empty text.
  EXPECT_EQ(
      field_of("{}", "ordersData", orders),
      R"([{"createdAt":1700000000000,"items":[)"
      R"({"chosenOptions":[{"extraPrice":1.0,"name":"x"}],"itemId":"a","quantity":1},)"
      R"({"chosenOptions":[{"extraPrice":1.0,"name":"x"}],"itemId":"a","quantity":1},)"
      R"({"chosenOptions":[{"extraPrice":1.0,"name":"x"}],"itemId":"a","quantity":1},)"
      R"({"chosenOptions":[],"itemId":"","quantity":1},)"
      R"({"chosenOptions":[],"itemId":"m","quantity":1,"section":{"_id":"s1","name":"S"}},)"
      R"({"chosenOptions":[],"itemId":"p","menu":{"_id":"m1","name":"Menu"},"quantity":1}],)"
      R"("localId":"order_1700000000000_t1_0","paymentHistory":[{"moneiId":null}],"tableId":"t1"},)"
      R"(7,{"createdAt":1700000000000,"items":"none","localId":"order_1700000000000_unknown_2","tableId":3}])");
  // Only the entries that are objects are listed, so the 7 has no id here. The table comes from
  // the register data, which is empty, and not from the orders, hence "unknown" although the first
  // order names t1.
  EXPECT_EQ(
      field_of("{}", "ordersFinished", orders),
      R"({"metadata":{"closeTableAt":1700000000000,"openTableAt":1700000000000,"tableId":"unknown","tableName":"Unknown"},)"
      R"("orders":["order_1700000000000_t1_0","order_1700000000000_unknown_2"],"table":"unknown"})");
  // Orders data that parses but is not a list exports as an empty list, and the bill is kept.
  EXPECT_EQ(field_of("{}", "ordersData", R"({"a":1})"), "[]");
}

TEST(BillExport, UnreasonableQuantitiesLeaveTheBillOut) {
  // Taken from the constant, so the boundary cases move with it when the limit changes.
  const std::string limit = std::to_string(sync::kMaxExportedUnitsPerBill);
  // Puts the two quantities in separate order groups, so the cases show that the limit holds for
  // the whole bill and not for each order.
  auto orders = [](const std::string& a, const std::string& b) {
    return R"([{"items":[{"itemId":"a","quantity":)" + a +
           R"(}]},{"items":[{"itemId":"b","quantity":)" + b + "}]}]";
  };
  // Exactly the limit is still exported; the bill is left out from one unit more.
  EXPECT_NE(exported("{}", orders(limit, "0")), "left out");
  // A negative quantity counts as zero. If it were added as it stands, it would make room for
  // units beyond the limit.
  EXPECT_NE(exported("{}", orders("-9223372036854775808", limit)), "left out");
  EXPECT_EQ(exported("{}", orders(limit, "1")), "left out");
  // The plain sum of these two does not fit in a signed 64-bit integer; wrapped around it would be
  // -2 and pass as below the limit.
  EXPECT_EQ(exported("{}", orders("9223372036854775807", "9223372036854775807")), "left out");
  // The same trap at 32 bits: 2147483647 + 1 would wrap to a negative number.
  EXPECT_EQ(exported("{}", orders("2147483647", "1")), "left out");

  ConsoleCapture cap;
  std::string dump;
  // A bill that is left out must add nothing to the dump, or the console would show a bill that
  // the reply does not hold.
  EXPECT_FALSE(sync::export_bill({"register_big", "{}", orders("2147483647", "1"), 1}, dump));
  EXPECT_EQ(cap.err(), "⚠️ Registro register_big omitido de la exportación: más de " + limit +
                           " unidades\n");
  EXPECT_EQ(dump, "");
}

TEST_F(ExportTest, OversizedBillStaysQueuedAndTheOthersAreExported) {
  // Created before register_ok, so the export meets it first and has to go on after skipping it.
  queue_bill(db, "register_big", 1, "{}", R"([{"items":[{"itemId":"a","quantity":2147483647}]}])");
  queue_bill(db, "register_ok", 2, R"({"ordersHash":"h"})", "[]");
  ConsoleCapture cap;
  auto reply = handle_pending_sync(db);
  ASSERT_TRUE(reply.ok());
  ASSERT_EQ(reply->registers.size(), 1u);
  EXPECT_EQ(json::parse(reply->registers[0].text)->at("localId"), "register_ok");
  // Both rows are still there: leaving a bill out does not delete it.
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM pending_registers"),
            (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(ExportTest, UnreadableRowIsReportedAndSkipped) {
  queue_bill(db, "register_1", 1, R"({"ordersHash":"h"})", "[]");
  // Written with plain SQL to get a text into created_at. SQLite stores a text that is no number
  // as it is, even in a column meant for integers, so the fault appears only when the row is read.
  exec(db,
       "INSERT INTO pending_registers (local_id, register_data, orders_data, created_at) "
       "VALUES ('register_2', '{}', '[]', 'soon')");
  // Here the row itself reads well but its JSON is cut off, so the two kinds of failure are met in
  // one export and register_1 must survive both.
  queue_bill(db, "register_3", 3, "{", "[]");
  ConsoleCapture cap;
  auto reply = handle_pending_sync(db);
  ASSERT_TRUE(reply.ok());
  ASSERT_EQ(reply->registers.size(), 1u);
  // The index in the message counts from 0, so 3 is the fourth column of the query.
  EXPECT_EQ(
      cap.err(),
      // A text sorts after every number, so that row comes last.
      "⚠️ Error al parsear register_data: EOF while parsing an object at line 1 column 1\n"
      "⚠️ Error al procesar registro: Invalid column type Text at index: 3, name: "
      "created_at\n");
}

// Another process holding the file past the busy wait: the export cannot read the queue, and
// says so instead of answering it empty; once the lock is gone the bill is there. Only a file
// kept in the rollback journal (a file system without the write-ahead log's shared memory)
// keeps readers out.
TEST_F(ExportTest, QueueLockedByAnotherProcessIsAFailureNotAnEmptyQueue) {
  queue_bill(db, "register_1", 1, R"({"ordersHash":"h"})", "[]");
  // Must come before the second connection opens: SQLite can leave the write-ahead log only while
  // no other connection uses the file.
  exec(db, "PRAGMA journal_mode = DELETE");
  exec(db, "PRAGMA busy_timeout = 100");
  {
    // The block ends the lock: once this connection is gone, the same call below succeeds.
    OtherConnection other(dir.path() / "tavolerina.db");
    other.exec("BEGIN EXCLUSIVE");
    ConsoleCapture cap;
    auto reply = handle_pending_sync(db);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure_reply(), sync::FailureReply::ServerError);
    EXPECT_EQ(reply.error().message(), "Error al ejecutar query: database is locked");
    EXPECT_EQ(cap.err(), "❌ Error al ejecutar query: database is locked\n");
    // Only the opening line is printed. A line with a count of 0 would tell the reader that the
    // queue is empty.
    EXPECT_EQ(cap.out(), "📋 Consultando datos pendientes de sincronización...\n");
  }
  ConsoleCapture cap;
  auto reply = handle_pending_sync(db);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  ASSERT_EQ(reply->registers.size(), 1u);
}

TEST(BillExport, TotalOnTheDumpLine) {
  // The dump writes totals without a trailing ".0" and without an exponent, unlike the JSON reply,
  // where 25 is written 25.0. The value 1e20 is larger than a 64-bit integer can hold, so whole
  // numbers cannot simply be cast to one, and 1.5e-7 needs its leading zeros written out.
  EXPECT_EQ(sync::plain_decimal(25.0), "25");
  EXPECT_EQ(sync::plain_decimal(25.5), "25.5");
  EXPECT_EQ(sync::plain_decimal(0.1), "0.1");
  EXPECT_EQ(sync::plain_decimal(1e20), "100000000000000000000");
  EXPECT_EQ(sync::plain_decimal(1.5e-7), "0.00000015");
}

}  // namespace
}  // namespace tav::test
