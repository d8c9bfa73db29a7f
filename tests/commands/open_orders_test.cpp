// The till's open orders on a real database file: saving, loading, removing, listing, the move
// from an older program's storage, and a paid bill settling its table in one transaction.
#include <gtest/gtest.h>

#include "bill_fixture.h"
#include "commands/open_order_commands.h"
#include "commands/order_commands.h"
#include "db/database.h"
#include "db/db_fixture.h"

namespace tav::commands {
namespace {

using test::at_ns;

// Keys in the page's order, not the JSON writer's, and a blank the page never writes: the
// text must come back exactly as it went in.
std::string record(const std::string& table_id, double total = 5) {
  // std::to_string writes six decimals, so 5 becomes 5.000000 and 7.5 becomes 7.500000. A JSON
  // writer would shorten these, so a record that was parsed and written again would not compare
  // equal.
  std::string t = std::to_string(total);
  return R"({"tableId":")" + table_id + R"(","tableName":"Mesa )" + table_id +
         R"(","openAt":1767225600000,"pax":2,"cart":[{"itemId":"i1","name":"Caña","quantity":2,)"
         R"("totalPrice":2.5,"sent":true}],"subtotal":4.545454545454545, "total":)" +
         t + "}";
}

// The tests call the commands on db_ and check the outcome twice: through the JSON text each
// command answers, and through the rows that a separate connection finds in the file.
class OpenOrders : public test::BillDb {
 protected:
  // The rows as a second connection on the same file reads them: what a restart finds.
  std::vector<std::vector<std::string>> rows_on_file() {
    // A second connection sees committed data only, so a write left in an open transaction would
    // be missing here. The order is that of text, which puts table 12 before table 3.
    auto conn = db::open_database_file(file_);
    EXPECT_TRUE(conn.ok());
    return test::query(*conn, "SELECT table_id, order_data FROM open_orders ORDER BY table_id");
  }

  // Unwraps an answer that must succeed. On failure it returns an empty text, which differs from
  // the JSON answers expected here, such as null, [] or false, so the comparison fails as well.
  std::string ok(Result<std::string> r) {
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? r.value() : "";
  }
};

TEST_F(OpenOrders, SavedRecordsAreLoadedListedAndRemovedAsTheyWereGiven) {
  EXPECT_EQ(ok(list_open_orders(*db_)), "[]");
  // A table without an open order is a normal answer, the JSON null, and not an error.
  EXPECT_EQ(ok(load_open_order(*db_, "12")), "null");

  EXPECT_EQ(ok(save_open_order(*db_, "12", record("12", 5))), "null");
  EXPECT_EQ(ok(save_open_order(*db_, "3", record("3", 7.5))), "null");
  EXPECT_EQ(ok(load_open_order(*db_, "12")), record("12", 5));
  // The list is the stored texts joined by commas inside brackets, each with its own key order and
  // blanks intact.
  EXPECT_EQ(ok(list_open_orders(*db_)), "[" + record("12", 5) + "," + record("3", 7.5) + "]");

  // Saving again replaces: one row per table, holding the second record.
  EXPECT_EQ(ok(save_open_order(*db_, "12", record("12", 9.5))), "null");
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"12", record("12", 9.5)},
                                                                   {"3", record("3", 7.5)}}));

  EXPECT_EQ(ok(remove_open_order(*db_, "12")), "null");
  EXPECT_EQ(ok(remove_open_order(*db_, "12")), "null");  // absent: nothing happens
  EXPECT_EQ(ok(load_open_order(*db_, "12")), "null");
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"3", record("3", 7.5)}}));
}

TEST_F(OpenOrders, RecordsTheTillCouldNotReadBackAreRefused) {
  struct Case {
    const char* name;
    std::string table_id;
    std::string order;
    std::string error;
  };
  const std::string pre = "Pedido abierto no válido: ";
  // The tableId inside the record must be a JSON string equal to the table given, so the number 1
  // does not count as "1". An empty table id is refused even when the record's tableId is empty
  // too and the two agree.
  const std::vector<Case> cases = {
      {"not JSON", "1", "{not json", ""},
      {"a list", "1", "[]", pre + "no es un objeto JSON"},
      {"null", "1", "null", pre + "no es un objeto JSON"},
      {"another table's record", "1", record("2"), pre + "su tableId no es \"1\""},
      {"a numeric tableId", "1", R"({"tableId":1})", pre + "su tableId no es \"1\""},
      {"no tableId", "1", R"({"tableName":"Mesa 1"})", pre + "su tableId no es \"1\""},
      {"no table", "", record(""), pre + "la mesa no tiene id"},
  };
  for (const Case& c : cases) {
    // Saving and importing have the same signature and must refuse the same records with the same
    // texts, so each case runs through both.
    for (auto* command : {&save_open_order, &import_open_order}) {
      auto r = (*command)(*db_, c.table_id, c.order);
      ASSERT_FALSE(r.ok()) << c.name;
      if (c.error.empty()) {
        // An empty expected error means that the parser's own words follow the prefix. Searching
        // backwards from position 0 can match only at the start, which makes this a starts-with
        // check.
        EXPECT_EQ(r.error().message().rfind(pre, 0), 0u) << c.name << ": " << r.error().message();
      } else {
        EXPECT_EQ(r.error().message(), c.error) << c.name;
      }
    }
  }
  // None of the refused calls, two for each case, may have left a row.
  EXPECT_TRUE(rows_on_file().empty());
}

TEST_F(OpenOrders, TheMoveFromOldStorageNeverReplacesAStoredRecord) {
  EXPECT_EQ(ok(save_open_order(*db_, "4", record("4", 12))), "null");
  // Import answers true when it stored the record and false when the table already had one; here
  // the stored total of 12 wins over the incoming 1.
  EXPECT_EQ(ok(import_open_order(*db_, "4", record("4", 1))), "false");
  EXPECT_EQ(ok(import_open_order(*db_, "5", record("5", 3))), "true");
  // A record that came from an earlier import is protected as well, so running the move twice
  // keeps the first copy, with total 3.
  EXPECT_EQ(ok(import_open_order(*db_, "5", record("5", 8))), "false");
  EXPECT_EQ(rows_on_file(),
            (std::vector<std::vector<std::string>>{{"4", record("4", 12)}, {"5", record("5", 3)}}));
}

TEST_F(OpenOrders, AnUnreadableRowIsLeftOutOfTheListAndFailsItsOwnLoad) {
  ASSERT_EQ(ok(save_open_order(*db_, "1", record("1"))), "null");
  // Planted by SQL because save_open_order refuses such a text. It lies between tables 1 and 3, so
  // the listing has to carry on past it.
  exec("INSERT INTO open_orders (table_id, order_data, updated_at) VALUES ('2', '{bad', 1)");
  ASSERT_EQ(ok(save_open_order(*db_, "3", record("3"))), "null");
  EXPECT_EQ(ok(list_open_orders(*db_)), "[" + record("1") + "," + record("3") + "]");
  auto loaded = load_open_order(*db_, "2");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message(),
            "Error leyendo pedido abierto: el registro guardado no es un objeto JSON");
  // The list still succeeds, so the console is where the skipped row is reported, with its table
  // id.
  EXPECT_NE(console_.err().find("Error leyendo pedido abierto de la mesa \"2\": "),
            std::string::npos);
}

TEST_F(OpenOrders, AFailingWriteNamesItsStep) {
  // SQLite now refuses writes on this connection, so each command gets as far as its own write
  // step and puts that step's name before the engine's message.
  exec("PRAGMA query_only = ON");
  auto saved = save_open_order(*db_, "1", record("1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(),
            "Error guardando pedido abierto: attempt to write a readonly database");
  // Removing fails even though table 1 has no row, as the save above was refused; the statement is
  // rejected whether or not it would delete something.
  auto removed = remove_open_order(*db_, "1");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().message(),
            "Error eliminando pedido abierto: attempt to write a readonly database");
}

TEST_F(OpenOrders, APoisonedHandleIsRefused) {
  test::poison(*db_);
  // The five commands all run while this list is built, before the first check, so each one meets
  // the poisoned handle.
  for (auto r : {save_open_order(*db_, "1", record("1")), load_open_order(*db_, "1"),
                 remove_open_order(*db_, "1"), list_open_orders(*db_),
                 import_open_order(*db_, "1", record("1"))}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "poisoned lock: another task failed inside");
  }
}

// --- A paid bill and its table's open order ---

class PaidBill : public OpenOrders {
 protected:
  // Builds a cash bill of 5. The argument decides the open order's fate: no settlement leaves it
  // alone, a settlement without a record frees the table, and one with a record stores that as
  // what remains.
  SaveOrderArgs bill(std::optional<OpenOrderSettlement> settle) {
    SaveOrderArgs a;
    // Differs on purpose from the open order's table 7: the row to settle is found through the
    // settlement's own table id, not through the bill's.
    a.table_id = "local_7";
    a.table_name = "Mesa 7";
    a.cart_items = R"([{"itemId":"i1","name":"Caña","basePrice":2.5,"vatRate":10,"quantity":2,)"
                   R"("chosenOptions":[],"totalPrice":2.5}])";
    a.payment_history_json = R"([{"type":"cash","amount":5}])";
    // Net amount and tax are left unrounded, about 4.5455 and 0.4545, and add up to the total of
    // 5.
    a.subtotal = 5 / 1.1;
    a.iva = 5 - 5 / 1.1;
    a.total = 5;
    a.settle = std::move(settle);
    return a;
  }

  Result<std::string> pay(const SaveOrderArgs& args) {
    test::FixedSources f;
    // The first reading moves on by one second with each call, failed calls included, so two bills
    // paid in one test do not share it.
    f.times = {at_ns(1765862400123987654 + int64_t{1000000000} * ++saves_),
               at_ns(1765862400124001999)};
    f.draws = {7, 0, 35, 26};
    return save_order_and_payment(*db_, args, f.sources());
  }

  int saves_ = 0;
};

TEST_F(PaidBill, PayingEveryLineStoresTheBillAndFreesTheTableTogether) {
  ASSERT_EQ(ok(save_open_order(*db_, "7", record("7"))), "null");
  ASSERT_EQ(ok(save_open_order(*db_, "8", record("8"))), "null");
  ASSERT_TRUE(pay(bill(OpenOrderSettlement{"7", std::nullopt})).ok());
  EXPECT_EQ(row_count(), 1);
  // Only the settled table's row is gone; table 8 shows that the removal does not reach other
  // tables.
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"8", record("8")}}));
}

TEST_F(PaidBill, PayingSomeLinesLeavesTheRecordOfTheRest) {
  ASSERT_EQ(ok(save_open_order(*db_, "7", record("7", 12))), "null");
  ASSERT_TRUE(pay(bill(OpenOrderSettlement{"7", record("7", 7)})).ok());
  EXPECT_EQ(row_count(), 1);
  // The row is replaced by the remaining record, so its total goes from 12 to 7.
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"7", record("7", 7)}}));
}

TEST_F(PaidBill, WithoutASettlementOpenOrdersAreLeftAlone) {
  ASSERT_EQ(ok(save_open_order(*db_, "7", record("7"))), "null");
  ASSERT_TRUE(pay(bill(std::nullopt)).ok());
  EXPECT_EQ(row_count(), 1);
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"7", record("7")}}));
}

TEST_F(PaidBill, ASettlementThatFailsLeavesNoBillAndTheOrderAsItWas) {
  ASSERT_EQ(ok(save_open_order(*db_, "7", record("7", 12))), "null");
  // The open-order step fails after the bill's row was written in the same transaction.
  exec(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON open_orders BEGIN "
      "SELECT RAISE(ABORT, 'open orders refused'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON open_orders BEGIN "
      "SELECT RAISE(ABORT, 'open orders refused'); END;");
  // The first settlement deletes the row and meets the delete trigger; the second replaces it and
  // meets the update trigger.
  for (auto settle :
       {OpenOrderSettlement{"7", std::nullopt}, OpenOrderSettlement{"7", record("7", 7)}}) {
    auto paid = pay(bill(settle));
    ASSERT_FALSE(paid.ok());
    // Within a payment both forms report the saving step, even when the refused statement is the
    // delete; remove_open_order words its own failure differently.
    EXPECT_EQ(paid.error().message(), "Error guardando pedido abierto: open orders refused");
    // RAISE(ABORT) undoes only the statement that failed and leaves the transaction open, so the
    // bill's row disappears only because the command rolls the whole transaction back.
    EXPECT_EQ(row_count(), 0);
    EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"7", record("7", 12)}}));
  }
  // The connection is back out of the transaction: the next bill commits on its own.
  exec("DROP TRIGGER refuse_delete; DROP TRIGGER refuse_update");
  ASSERT_TRUE(pay(bill(OpenOrderSettlement{"7", std::nullopt})).ok());
  EXPECT_EQ(row_count(), 1);
  EXPECT_TRUE(rows_on_file().empty());
}

TEST_F(PaidBill, ABillThatFailsLeavesTheOrderAsItWas) {
  ASSERT_EQ(ok(save_open_order(*db_, "7", record("7", 12))), "null");
  // Here it is the bill's own insert that fails, so the open order must survive although its
  // settlement asked for removal.
  exec(
      "CREATE TRIGGER refuse_bill BEFORE INSERT ON pending_registers BEGIN "
      "SELECT RAISE(ABORT, 'bills refused'); END;");
  auto paid = pay(bill(OpenOrderSettlement{"7", std::nullopt}));
  ASSERT_FALSE(paid.ok());
  EXPECT_EQ(paid.error().message(), "Error insertando en pending_registers: bills refused");
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"7", record("7", 12)}}));
}

TEST_F(PaidBill, ARemainingRecordOfAnotherTableIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(ok(save_open_order(*db_, "7", record("7", 12))), "null");
  // The settlement names table 7 but carries the record of table 8. It is checked with the same
  // rule and text as a direct save, before the bill is written.
  auto paid = pay(bill(OpenOrderSettlement{"7", record("8", 7)}));
  ASSERT_FALSE(paid.ok());
  EXPECT_EQ(paid.error().message(), "Pedido abierto no válido: su tableId no es \"7\"");
  EXPECT_EQ(row_count(), 0);
  EXPECT_EQ(rows_on_file(), (std::vector<std::vector<std::string>>{{"7", record("7", 12)}}));
}

}  // namespace
}  // namespace tav::commands
