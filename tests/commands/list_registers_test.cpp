// Listing the newest stored bills: the answer's bytes, its bounds, bad rows, whole-call failures.
#include <gtest/gtest.h>

#include "bill_fixture.h"
#include "commands/order_commands.h"
#include "db/database.h"
#include "db/db_fixture.h"
#include "json/record.h"

namespace tav::commands {
namespace {

using test::at_ns;
using test::same_text;

// Checks what registers_listing, get_all_registers and get_register_orders answer from a database
// of stored bills. Rows arrive by two routes: store_at saves a bill through store_paid_bill with
// fixed times and draws, so the stored bytes are predictable, and insert_raw or plain SQL plants
// contents chosen by the test. The answers are then compared as text where bytes matter, or parsed
// where only order and counts do. The last tests break rows, the table, the file lock and the
// handle to pin the error texts.
class ListRegisters : public test::BillDb {
 protected:
  // Stores one bill at the given millisecond, with the code "AAAA".
  SaveOrderResult store_at(int64_t ms, SaveOrderArgs args) {
    test::FixedSources f;
    // The second reading is 1000 ns after the first. For ms 1765862400123 the first gives the
    // bill's millisecond times and the second, in microseconds, ends the local id as
    // 1765862400123001.
    f.times = {at_ns(ms * 1000000), at_ns(ms * 1000000 + 1000)};
    f.draws = {0, 0, 0, 0};
    auto saved = store_paid_bill(*db_, args, f.sources());
    EXPECT_TRUE(saved.ok()) << saved.error().message();
    // On failure the test is already marked failed; an empty result lets it run on without reading
    // a value that is not there.
    return saved.ok() ? saved.value() : SaveOrderResult{};
  }

  std::string listing() {
    auto text = registers_listing(*db_);
    // ASSERT_ macros return from a void function only, so a helper that returns text has to use
    // EXPECT_ and hand back a fallback.
    EXPECT_TRUE(text.ok()) << text.error().message();
    return text.ok() ? text.value() : "";
  }
};

// The amounts agree with each other: 3 x 2 + 0.5 = 6.5, and 5.91 + 0.59 = 6.5. Tests that swap the
// cart keep these totals, so there the total no longer follows from the lines.
SaveOrderArgs small_bill() {
  SaveOrderArgs a;
  a.table_id = "t1";
  a.table_name = "Barra";
  // Price and rate are written here as 3 and 10 but are listed as 3.0 and 10.0, while the quantity
  // stays the integer 2. The golden text depends on that difference.
  a.cart_items =
      R"([{"itemId":"a","name":"n","basePrice":3,"vatRate":10,"quantity":2,)"
      R"("chosenOptions":[{"name":"o","extraPrice":0.5}],"totalPrice":6.5,"menuGroupId":"g"}])";
  a.payment_history_json = R"([{"type":"card","amount":6.5,"moneiId":"pay_1"}])";
  a.subtotal = 5.91;
  a.iva = 0.59;
  a.total = 6.5;
  a.pax_on_table = 4;
  return a;
}

TEST_F(ListRegisters, EmptyQueue) {
  EXPECT_EQ(listing(), R"({"count":0,"registers":[]})");
  auto answer = get_all_registers(*db_);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  // The page receives a JSON string that holds the listing's text.
  EXPECT_EQ(answer.value(), R"("{\"count\":0,\"registers\":[]}")");
}

TEST_F(ListRegisters, GoldenEntryWithKeysInByteOrderAtEveryLevel) {
  store_at(1765862400123, small_bill());
  const std::string expected =
      R"({"count":1,"registers":[{"createdAt":1765862400123,"data":{"closedAt":1765862400123,)"
      R"("items":[{"basePrice":3.0,"chosenOptions":[{"extraPrice":0.5,"name":"o"}],)"
      R"("itemId":"a","menuGroupId":"g","name":"n","quantity":2,"totalPrice":6.5,)"
      R"("vatRate":10.0}],"iva":0.59,"openAt":1765862400123,)"
      R"("ordersHash":"Y29kZT1BQUFBJm9wZW5BdD0xNzY1ODYyNDAwMTIz","paxOnTable":4,)"
      R"("paymentHistory":[{"amount":6.5,"moneiId":"pay_1","type":"card"}],"subtotal":5.91,)"
      R"("tableId":"t1","tableName":"Barra","total":6.5,"type":"order"},"id":1,)"
      R"("localId":"register_1765862400123_t1_1765862400123001","synced":false}]})";
  EXPECT_TRUE(same_text(listing(), expected));
  auto answer = get_all_registers(*db_);
  ASSERT_TRUE(answer.ok());
  // The command's answer is a JSON string around the listing, so one parse must yield a string,
  // and that string must be the listing's exact text.
  auto decoded = json::parse(answer.value());
  ASSERT_TRUE(decoded.ok() && decoded->is_string());
  EXPECT_TRUE(same_text(decoded->get<std::string>(), expected));
}

TEST_F(ListRegisters, FiftyNewestOfFiftyOneNewestFirst) {
  const int64_t base = 1765862400000;
  for (int i = 0; i < 51; ++i) {
    SaveOrderArgs a = small_bill();
    // A table id of its own lets each listed entry be traced back to the bill it came from.
    a.table_id = "t" + std::to_string(i);
    store_at(base + i, a);
  }
  auto answer = json::parse(listing());
  ASSERT_TRUE(answer.ok());
  // The count is the number of entries listed, 50, and not the 51 rows stored.
  EXPECT_EQ((*answer)["count"].get<int64_t>(), 50);
  const auto& regs = (*answer)["registers"];
  ASSERT_EQ(regs.size(), 50u);
  for (size_t k = 0; k < regs.size(); ++k) {
    SCOPED_TRACE(k);
    // Entry k is bill 50 - k: the first is bill 50 with row id 51, the last (k = 49) is bill 1
    // with row id 2. Bill 0, the oldest, is the one left out.
    int64_t i = 50 - static_cast<int64_t>(k);
    EXPECT_EQ(regs[k]["createdAt"].get<int64_t>(), base + i);
    EXPECT_EQ(regs[k]["id"].get<int64_t>(), i + 1);
    EXPECT_EQ(regs[k]["data"]["tableId"].get<std::string>(), "t" + std::to_string(i));
    EXPECT_FALSE(regs[k]["synced"].get<bool>());
  }
}

TEST_F(ListRegisters, StoredValuesComeBackInTheirStoredKind) {
  // Number kinds must survive the trip: 3.0 stays real beside the integer 3, -0.0 keeps its sign
  // and 1e16 its exponent. Only the keys are reordered, and the escaped é comes back as the letter
  // itself while the line feed stays escaped.
  insert_raw("n", R"({"z":{"y":1,"x":[3.0,3,-0.0,1e16,null,"\u00e9\n"]},"b":3.0,"a":3})", 30, 0);
  // The stored data need not be an object; a list here and a bare string below are listed as they
  // are.
  insert_raw("one", R"([])", 20, 1);
  insert_raw("two", R"("text")", 10, 2);
  EXPECT_TRUE(same_text(
      listing(),
      R"({"count":3,"registers":[)"
      R"({"createdAt":30,"data":{"a":3,"b":3.0,"z":{"x":[3.0,3,-0.0,1e16,null,"é\n"],"y":1}},)"
      R"("id":1,"localId":"n","synced":false},)"
      R"({"createdAt":20,"data":[],"id":2,"localId":"one","synced":true},)"
      R"({"createdAt":10,"data":"text","id":3,"localId":"two","synced":false}]})"));
}

TEST_F(ListRegisters, OnlyTheFirstRecordOfABillIsShown) {
  SaveOrderArgs a = small_bill();
  a.cart_items =
      R"([{"itemId":"x","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],)"
      R"("totalPrice":1,"menuGroupId":"first"},)"
      R"({"itemId":"y","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],)"
      R"("totalPrice":1,"menuGroupId":"second"}])";
  store_at(1000, a);
  auto answer = json::parse(listing());
  ASSERT_TRUE(answer.ok());
  const auto& items = (*answer)["registers"][0]["data"]["items"];
  // The two menu groups are stored as separate records of one bill, and the listing takes the
  // first, so item y does not appear.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["itemId"].get<std::string>(), "x");
}

// A copy of a bill reads all its records: each combined menu's group and the plain lines.
TEST_F(ListRegisters, OneBillsOrdersHoldEveryGroup) {
  SaveOrderArgs a = small_bill();
  a.cart_items =
      R"([{"itemId":"x","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],)"
      R"("totalPrice":1,"menuGroupId":"first"},)"
      R"({"itemId":"p","name":"n","basePrice":2,"vatRate":21,"quantity":1,"chosenOptions":[],)"
      R"("totalPrice":2},)"
      R"({"itemId":"y","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],)"
      R"("totalPrice":1,"menuGroupId":"second"}])";
  SaveOrderResult first = store_at(1000, a);
  SaveOrderResult other = store_at(2000, small_bill());

  auto orders = get_register_orders(*db_, first.register_id);
  ASSERT_TRUE(orders.ok()) << orders.error().message();
  auto records = json::parse(orders.value());
  ASSERT_TRUE(records.ok() && records->is_array()) << orders.value();
  std::vector<std::string> ids;
  for (const auto& record : *records) {
    // Each record carries the total of the whole bill, 6.5, and not that of its own lines; adding
    // up the records of one bill would count it several times.
    EXPECT_EQ(record["total"].get<double>(), 6.5);
    for (const auto& line : record["items"]) ids.push_back(line["itemId"].get<std::string>());
  }
  // The plain line p lies between the two groups in the cart and keeps that place among the
  // records.
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "p", "y"}));
  // Keys in byte order, as the listing gives a record.
  EXPECT_TRUE(orders.value().starts_with(R"([{"closedAt":1000,"items":[{"basePrice":1.0,)"))
      << orders.value();

  auto single = json::parse(get_register_orders(*db_, other.register_id).value());
  ASSERT_TRUE(single.ok());
  // A bill with a single group still answers with a list, of one record.
  EXPECT_EQ(single->size(), 1u);

  auto gone = get_register_orders(*db_, 99);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message(), "No existe el ticket 99");

  // The text stops after the colon, so the column no longer parses. The literal id 1 relies on
  // this bill being the first one stored in a fresh table.
  exec("UPDATE pending_registers SET orders_data = '{\"a\":' WHERE id = 1");
  auto broken = get_register_orders(*db_, first.register_id);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("Error parseando orders_data: "));
}

TEST_F(ListRegisters, UnreadableRowsAreReportedAndLeftOut) {
  // This row takes id 1, the three planted ones take 2 to 4, and the later good row takes 5, which
  // is why the expected ids have a gap.
  insert_raw("good-old", "{}", 10, 0);
  // Planted as an outside writer could: values of another type than the columns promise.
  exec(
      "INSERT INTO pending_registers (local_id, register_data, orders_data, created_at, synced) "
      "VALUES ('text-time', '{}', '[]', 'abc', 0), ('blob-data', X'7B7D', '[]', 50, 0), "
      "('huge-synced', '{}', '[]', 40, 5000000000)");
  insert_raw("good-new", "{}", 60, 0);
  EXPECT_TRUE(same_text(
      listing(), R"({"count":2,"registers":[)"
                 R"({"createdAt":60,"data":{},"id":5,"localId":"good-new","synced":false},)"
                 R"({"createdAt":10,"data":{},"id":1,"localId":"good-old","synced":false}]})"));
  // The reports follow the newest-first reading. SQLite sorts text above numbers, so 'abc' comes
  // first, then 50, then 40. The value 5000000000 is an integer but exceeds the 32-bit limit of
  // 2147483647.
  EXPECT_EQ(console_.err(),
            "Error procesando registro: Invalid column type Text at index: 3, name: created_at\n"
            "Error procesando registro: Invalid column type Blob at index: 2, name: register_data\n"
            "Error procesando registro: Integer 5000000000 out of range at index 4\n");
}

TEST_F(ListRegisters, OneRowThatIsNotJsonFailsTheWholeCall) {
  // The good rows take times 100 to 148 and the broken one 50, so it is the last of exactly 50 and
  // still inside the listing's bound.
  for (int i = 0; i < 49; ++i) insert_raw("ok" + std::to_string(i), "{}", 100 + i, 0);
  insert_raw("broken", "{\"a\":", 50, 0);
  auto answer = get_all_registers(*db_);
  ASSERT_FALSE(answer.ok());
  // The broken text is five characters long, hence column 5. Unlike a column of the wrong type,
  // text that does not parse is not skipped.
  EXPECT_EQ(answer.error().message(),
            "Error parseando register_data: EOF while parsing a value at line 1 column 5");
}

TEST_F(ListRegisters, WholeCallFailures) {
  {
    SCOPED_TRACE("missing table");
    // Renaming makes the statement fail while it is being prepared; the name is put back below
    // because the next blocks need the table.
    exec("ALTER TABLE pending_registers RENAME TO elsewhere");
    auto answer = get_all_registers(*db_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), "Error preparando query: no such table: pending_registers");
    exec("ALTER TABLE elsewhere RENAME TO pending_registers");
  }
  {
    SCOPED_TRACE("file locked by another process");
    {
      // Only the rollback journal keeps readers out (the write-ahead log lets them through).
      auto guard = db_->lock();
      ASSERT_TRUE(guard.ok());
      ASSERT_TRUE(guard->conn().exec("PRAGMA journal_mode = DELETE").ok());
      // With no busy timeout a locked file is reported at once instead of after a wait.
      sqlite3_busy_timeout(guard->conn().raw(), 0);
    }
    // As another program opens it: the program's own settings would ask for the log again.
    auto other = db::Connection::open(file_.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE").ok());
    auto answer = get_all_registers(*db_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), "Error ejecutando query: database is locked");
    ASSERT_TRUE(other->exec("ROLLBACK").ok());
    // Once the other connection lets go, the same handle answers again, so a locked file does no
    // lasting harm to it.
    EXPECT_TRUE(get_all_registers(*db_).ok());
  }
  {
    SCOPED_TRACE("poisoned handle");
    // Poisoning comes last because the blocks above need a handle that still answers.
    test::poison(*db_);
    auto answer = get_all_registers(*db_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), "poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace tav::commands
