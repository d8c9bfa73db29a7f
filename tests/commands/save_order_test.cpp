// Storing a paid bill: the stored bytes, the answer, the groups, and every refused input.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include "bill_fixture.h"
#include "commands/order_commands.h"
#include "db/db_fixture.h"
#include "db/db_handle.h"
#include "json/record.h"

namespace tav::commands {
namespace {

using test::at_ns;
using test::same_text;

// The bill's time 1765862400123 ms; the second reading 1765862400124001 us.
constexpr int64_t kFirstNs = 1765862400123987654;
// The digits below each unit are large on purpose: 1765862400123987654 ns must be cut to
// 1765862400123 ms, where rounding would give ...124, and this value must be cut to
// 1765862400124001 us, where rounding would give ...002. A change from truncating to rounding
// therefore shows up in the expected ids and times.
constexpr int64_t kSecondNs = 1765862400124001999;

// The cart mixes what the grouping and the rewriting have to handle: lines i1 and i2 belong to no
// group but stand at opposite ends, and the two g1 lines are split by the g2 line. The keys
// "description" and "note" must not reach the stored record, whole numbers such as 10 must come
// out as 10.0, and a null menuGroupId must count as no group.
constexpr const char* kCart = R"([
  {"itemId":"i1","name":"Caña","basePrice":2.5,"vatRate":10,"quantity":2,"chosenOptions":[],
   "totalPrice":5,"description":"la de siempre"},
  {"itemId":"m1","name":"Ensalada","basePrice":0,"vatRate":10,"quantity":1,
   "chosenOptions":[{"name":"Sin cebolla","extraPrice":0,"note":"x"}],"totalPrice":0,
   "menuId":"menu-1","menuName":"Menú del día","menuPrice":12.5,"sectionId":"s1",
   "sectionName":"Primeros","menuGroupId":"g1","isFromCombinedMenu":true},
  {"itemId":"m2","name":"Filete","basePrice":0,"vatRate":10,"quantity":1,
   "chosenOptions":[{"name":"Al punto","extraPrice":1.5}],"totalPrice":1.5,
   "menuId":"menu-1","menuName":"Menú del día","menuPrice":12.5,"sectionId":"s2",
   "sectionName":"Segundos","menuGroupId":"g2","isFromCombinedMenu":true},
  {"itemId":"m3","name":"Flan","basePrice":0,"vatRate":10,"quantity":1,"chosenOptions":[],
   "totalPrice":0,"menuId":"menu-1","menuName":"Menú del día","menuPrice":12.5,
   "sectionId":"s3","sectionName":"Postres","menuGroupId":"g1","isFromCombinedMenu":true},
  {"itemId":"i2","name":"Café \"solo\"","basePrice":1.2,"vatRate":10,"quantity":1,
   "chosenOptions":[],"totalPrice":1.2,"menuGroupId":null}
])";
// The cash payment has no moneiId, and the stored form must spell that out as null. The amounts
// add up to the bill's total, 20 + 1.45 = 21.45.
constexpr const char* kPayments =
    R"([{"type":"card","amount":20,"moneiId":"pay_123"},{"type":"cash","amount":1.45}])";

// A tip of 0.0 is a given tip and must be stored as "tip":0.0, which differs from a tip that is
// not set. The concept is left unset here, so a record built from these arguments has no "concept"
// key unless the test sets one.
SaveOrderArgs golden_args() {
  SaveOrderArgs a;
  a.table_id = "t_1";
  a.table_name = "Mesa 1";
  a.cart_items = kCart;
  a.payment_history_json = kPayments;
  a.subtotal = 19.5;
  a.iva = 1.95;
  a.total = 21.45;
  a.tip = 0.0;
  a.pax_on_table = 2;
  a.register_by = "Ana";
  return a;
}

// The defaults stand for "nothing was read": synced starts at -1 so that a missing row cannot pass
// for a fresh one, which holds 0.
struct StoredRow {
  std::string local_id;
  std::string register_data;
  std::string orders_data;
  int64_t created_at = 0;
  int64_t synced = -1;
};

class SaveOrder : public test::BillDb {
 protected:
  // Sources for one save: the two clock readings and the draws of the code "HA90".
  test::FixedSources one_save(int64_t first_ns = kFirstNs, int64_t second_ns = kSecondNs) {
    // The queues must hold exactly what one save uses, two readings and four draws. Tests look at
    // what is left in them to tell whether a save ran to its end or was refused before it touched
    // the sources.
    test::FixedSources f;
    // The order matters: the first reading becomes the bill's time in milliseconds (openAt,
    // closedAt, created_at and the first number of the local id), the second becomes the
    // microsecond number at the end of the local id.
    f.times = {at_ns(first_ns), at_ns(second_ns)};
    // Draws are indexes into the letters A to Z followed by the digits 0 to 9: 7 is H, 0 is A, 35
    // is 9 and 26 is 0. The set covers the first and last index, so a shifted alphabet would
    // change the code.
    f.draws = {7, 0, 35, 26};
    return f;
  }

  // Reads one row back through the same handle that the save used. The lock is held until the
  // function returns, and the statement is declared after the guard so that it is destroyed first,
  // while the connection is still locked.
  StoredRow stored(int64_t id) {
    StoredRow row;
    auto guard = db_->lock();
    EXPECT_TRUE(guard.ok());
    auto stmt = db::Statement::prepare(
        guard->conn(),
        "SELECT local_id, register_data, orders_data, created_at, synced FROM pending_registers "
        "WHERE id = ?1");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind(1, id).ok());
    auto has = stmt->step();
    EXPECT_TRUE(has.ok() && has.value()) << "no row " << id;
    // Without a row there are no columns to read, so the defaults go back and the caller's
    // comparisons fail alongside the message above.
    if (!has.ok() || !has.value()) return row;
    row.local_id = stmt->get_text(0).value();
    row.register_data = stmt->get_text(1).value();
    row.orders_data = stmt->get_text(2).value();
    row.created_at = stmt->get_i64(3).value();
    row.synced = stmt->get_i64(4).value();
    return row;
  }
};

// The output buffer starts as long as the input, which is more than enough because four base64
// characters give three bytes.
std::string base64_decode(const std::string& in) {
  std::string out(in.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  // A negative count is the decoder's sign of malformed input. The marker text matches none of the
  // expected patterns, so the caller's check fails and prints it.
  if (n < 0) return "<not base64>";
  size_t pad = 0;
  while (pad < in.size() && in[in.size() - 1 - pad] == '=') ++pad;
  // EVP_DecodeBlock counts the zero bytes that padding stands for, so each trailing '=' has to be
  // taken off the length. For "QQ==" it returns 3, and 3 - 2 leaves the single byte "A".
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// --- Golden bytes ------------------------------------------------------------------------

constexpr const char* kHead = R"({"type":"order","tableId":"t_1","tableName":"Mesa 1","items":[)";
// Lines without a group carry no menu keys at all: unlike a payment's moneiId, which is written as
// null, an absent or null menu field is left out. This also holds for i2, whose input had
// "menuGroupId":null.
constexpr const char* kIndividual =
    R"({"itemId":"i1","name":"Caña","basePrice":2.5,"vatRate":10.0,"quantity":2,)"
    R"("chosenOptions":[],"totalPrice":5.0},)"
    R"({"itemId":"i2","name":"Café \"solo\"","basePrice":1.2,"vatRate":10.0,"quantity":1,)"
    R"("chosenOptions":[],"totalPrice":1.2})";
// The lines m1 and m3 stand together although m2 lies between them in the cart. The option's
// "note" is gone, and its extraPrice of 0 is written as 0.0.
constexpr const char* kGroup1 =
    R"({"itemId":"m1","name":"Ensalada","basePrice":0.0,"vatRate":10.0,"quantity":1,)"
    R"("chosenOptions":[{"name":"Sin cebolla","extraPrice":0.0}],"totalPrice":0.0,)"
    R"("menuId":"menu-1","menuName":"Menú del día","menuPrice":12.5,"sectionId":"s1",)"
    R"("sectionName":"Primeros","menuGroupId":"g1","isFromCombinedMenu":true},)"
    R"({"itemId":"m3","name":"Flan","basePrice":0.0,"vatRate":10.0,"quantity":1,)"
    R"("chosenOptions":[],"totalPrice":0.0,"menuId":"menu-1","menuName":"Menú del día",)"
    R"("menuPrice":12.5,"sectionId":"s3","sectionName":"Postres","menuGroupId":"g1",)"
    R"("isFromCombinedMenu":true})";
// The group g2 has a single line. It shares menuId "menu-1" with g1, so this record shows that
// lines are split by menuGroupId and not by menu.
constexpr const char* kGroup2 =
    R"({"itemId":"m2","name":"Filete","basePrice":0.0,"vatRate":10.0,"quantity":1,)"
    R"("chosenOptions":[{"name":"Al punto","extraPrice":1.5}],"totalPrice":1.5,)"
    R"("menuId":"menu-1","menuName":"Menú del día","menuPrice":12.5,"sectionId":"s2",)"
    R"("sectionName":"Segundos","menuGroupId":"g2","isFromCombinedMenu":true})";
// This opens with the bracket that closes the items list begun in kHead. The payments and totals
// are those of the whole bill and are repeated unchanged in each group's record, not divided among
// them.
constexpr const char* kBillPart =
    R"(],"paymentHistory":[{"type":"card","amount":20.0,"moneiId":"pay_123"},)"
    R"({"type":"cash","amount":1.45,"moneiId":null}],"subtotal":19.5,"iva":1.95,)"
    R"("total":21.45,"openAt":1765862400123,"closedAt":1765862400123,)"
    R"("ordersHash":"Y29kZT1IQTkwJm9wZW5BdD0xNzY1ODYyNDAwMTIz")";
// The same hash as at the end of kBillPart, needed alone for the command's answer. It depends on
// the draws and the first clock reading, so changing either in one_save means changing both
// copies.
constexpr const char* kHash = "Y29kZT1IQTkwJm9wZW5BdD0xNzY1ODYyNDAwMTIz";

// Builds one expected record in the stored key order. The extras come after ordersHash and bring
// their own leading comma, so an empty string gives a record that ends right after the hash.
std::string record(const char* items, const char* extras) {
  return std::string(kHead) + items + kBillPart + extras + "}";
}

// Compares whole texts and not parsed values, so key order, number format and escaping are all
// part of what is fixed here. The group without an id comes first because the cart's first line,
// i1, has none; g1 and g2 follow in order of first appearance.
TEST_F(SaveOrder, GoldenBillWithTwoMenuGroupsAndIndividualItems) {
  struct Case {
    const char* name;
    bool with_tip_and_diners;
    const char* extras;
  };
  // The two cases differ only in the optional fields. When these are unset their keys must vanish
  // from the record; they are not written as null.
  const Case cases[] = {
      {"tip 0, diners, author", true, R"(,"tip":0.0,"paxOnTable":2,"registerBy":"Ana")"},
      {"no tip, diners, author or concept", false, ""},
  };
  int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveOrderArgs args = golden_args();
    if (!c.with_tip_and_diners) {
      args.tip.reset();
      args.pax_on_table.reset();
      args.register_by.reset();
    }
    // The same clock for both cases: the first bill goes before the second is stored.
    exec("DELETE FROM pending_registers");
    // Fresh sources for each case start the local id numbering over, which is why both cases
    // expect the same local id.
    auto fixed = one_save();
    auto answer = save_order_and_payment(*db_, args, fixed.sources());
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    // Row ids go on counting although the table was just emptied: the second case expects 2, so an
    // id that was once handed out must not be used again after its bill is deleted.
    ++id;
    EXPECT_TRUE(
        same_text(answer.value(), std::string(R"({"registerId":)") + std::to_string(id) +
                                      R"(,"localId":"register_1765862400123_t_1_1765862400124001",)"
                                      R"("ordersHash":")" +
                                      kHash + R"("})"));
    StoredRow row = stored(id);
    EXPECT_EQ(row.local_id, "register_1765862400123_t_1_1765862400124001");
    EXPECT_EQ(row.created_at, 1765862400123);
    EXPECT_EQ(row.synced, 0);
    EXPECT_TRUE(same_text(row.register_data, record(kIndividual, c.extras)));
    EXPECT_TRUE(same_text(row.orders_data, "[" + record(kIndividual, c.extras) + "," +
                                               record(kGroup1, c.extras) + "," +
                                               record(kGroup2, c.extras) + "]"));
    // Empty queues prove that the save read the clock exactly twice and drew exactly four
    // characters.
    EXPECT_TRUE(fixed.times.empty());
    EXPECT_TRUE(fixed.draws.empty());
  }
}

// Fixes the place of the concept as the last key, after registerBy, and that its accented text is
// stored as it is and not escaped. With no tip set, paxOnTable follows the hash directly. An empty
// cart and an empty payment list are accepted and written as [].
TEST_F(SaveOrder, ConceptIsStoredWhenGiven) {
  SaveOrderArgs args = golden_args();
  args.cart_items = "[]";
  args.payment_history_json = "[]";
  args.tip.reset();
  args.concept_text = "Invitación";
  auto fixed = one_save();
  auto saved = store_paid_bill(*db_, args, fixed.sources());
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_TRUE(same_text(
      stored(saved->register_id).register_data,
      R"({"type":"order","tableId":"t_1","tableName":"Mesa 1","items":[],"paymentHistory":[],)"
      R"("subtotal":19.5,"iva":1.95,"total":21.45,"openAt":1765862400123,)"
      R"("closedAt":1765862400123,"ordersHash":"Y29kZT1IQTkwJm9wZW5BdD0xNzY1ODYyNDAwMTIz",)"
      R"("paxOnTable":2,"registerBy":"Ana","concept":"Invitación"})"));
}

// --- Groups ------------------------------------------------------------------------------

std::string line(const char* id, const char* group_json) {
  // The group is passed as raw JSON, so a caller can tell four inputs apart: a quoted id, a quoted
  // empty id, the word null, and nullptr for a line without the key.
  std::string s = R"({"itemId":")" + std::string(id) +
                  R"(","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],)"
                  R"("totalPrice":1)";
  if (group_json != nullptr) s += std::string(R"(,"menuGroupId":)") + group_json;
  return s + "}";
}

// The item ids of each stored record, in stored order.
std::vector<std::vector<std::string>> groups_of(const std::string& orders_data) {
  std::vector<std::vector<std::string>> out;
  auto all = json::parse(orders_data);
  EXPECT_TRUE(all.ok());
  for (const auto& rec : all.value()) {
    out.emplace_back();
    // This fills the group opened just before, so a record without items still leaves an empty
    // inner list and is counted as a record.
    for (const auto& item : rec["items"]) out.back().push_back(item["itemId"].get<std::string>());
  }
  return out;
}

TEST_F(SaveOrder, GroupsFollowTheFirstLineOfEachGroupAndKeepCartOrder) {
  using Groups = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string cart;
    Groups expected;
  };
  // A null id and a missing key fall into the same group, while an empty string is an id of its
  // own. An empty cart still has to give one record, because register_data holds the first record
  // and needs one to hold.
  const std::vector<Case> cases = {
      {"empty cart gives one record without lines", "[]", Groups{{}}},
      {"no group at all", "[" + line("a", nullptr) + "," + line("b", nullptr) + "]",
       Groups{{"a", "b"}}},
      {"A, none, A, B",
       "[" + line("1", R"("A")") + "," + line("2", nullptr) + "," + line("3", R"("A")") + "," +
           line("4", R"("B")") + "]",
       Groups{{"1", "3"}, {"2"}, {"4"}}},
      {"empty group id stands apart from none",
       "[" + line("1", nullptr) + "," + line("2", R"("")") + "," + line("3", "null") + "]",
       Groups{{"1", "3"}, {"2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveOrderArgs args = golden_args();
    args.table_id = c.name;  // distinct local ids under the one fixed clock
    args.cart_items = c.cart;
    auto fixed = one_save();
    auto saved = store_paid_bill(*db_, args, fixed.sources());
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    StoredRow row = stored(saved->register_id);
    EXPECT_EQ(groups_of(row.orders_data), c.expected);
    auto records = json::parse(row.orders_data).value();
    // The first record is the one stored apart, byte for byte.
    std::string head = "[" + row.register_data;
    // Searching backwards from position 0 can match only at the start, so this asks whether
    // orders_data begins with the bracket and the first record.
    ASSERT_EQ(row.orders_data.rfind(head, 0), 0u);
    EXPECT_TRUE(row.orders_data[head.size()] == ',' || row.orders_data[head.size()] == ']');
    // With one group the array has to end right after that record, so the full text can be
    // compared.
    if (records.size() == 1) {
      EXPECT_EQ(row.orders_data, head + "]");
    }
    for (const auto& rec : records) {
      // Everything but the lines is the whole bill's, in every record.
      json::Value rest = rec;
      // Only the lines may differ between records. With them removed, each record must write out
      // to the same text as the first one, totals and payments included.
      rest.erase("items");
      json::Value first_rest = records[0];
      first_rest.erase("items");
      EXPECT_EQ(json::write(rest), json::write(first_rest));
      // Opening and closing time are both the first clock reading, so both must equal the row's
      // created_at.
      EXPECT_EQ(rec["openAt"].get<int64_t>(), row.created_at);
      EXPECT_EQ(rec["closedAt"].get<int64_t>(), row.created_at);
      EXPECT_EQ(rec["paxOnTable"].get<int64_t>(), 2);
    }
  }
}

// --- The keys with the real clock and random source ------------------------------------------

TEST_F(SaveOrder, RealSourcesGiveKeysThatMatchTheStoredTime) {
  SaveOrderArgs args = golden_args();
  auto first = store_paid_bill(*db_, args, system_bill_sources());
  auto second = store_paid_bill(*db_, args, system_bill_sources());
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_LT(first->register_id, second->register_id);
  EXPECT_NE(first->local_id, second->local_id);
  for (const SaveOrderResult* r : {&first.value(), &second.value()}) {
    StoredRow row = stored(r->register_id);
    std::string ms = std::to_string(row.created_at);
    EXPECT_EQ(row.local_id, r->local_id);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r->local_id, m, std::regex("register_(\\d+)_t_1_(\\d+)")))
        << r->local_id;
    EXPECT_EQ(m[1].str(), ms);
    // The last number comes from a later reading in microseconds, so it cannot lie below the start
    // of the bill's millisecond, created_at * 1000.
    EXPECT_GE(std::stoll(m[2].str()), row.created_at * 1000);
    // The hashed text is "code=" (5), four characters, "&openAt=" (8) and 13 digits of
    // milliseconds, 30 bytes in all. Base64 turns that into exactly 40 characters without padding.
    EXPECT_EQ(r->orders_hash.size(), 40u);
    EXPECT_TRUE(std::regex_match(base64_decode(r->orders_hash),
                                 std::regex("code=[A-Z0-9]{4}&openAt=" + ms)))
        << base64_decode(r->orders_hash);
    EXPECT_NE(row.register_data.find(R"("ordersHash":")" + r->orders_hash + "\""),
              std::string::npos);
  }
}

// The program's own sources, with a clock that stands still: each bill takes fresh sources, as
// the command does, and only the one sequence they share keeps the local ids apart.
TEST_F(SaveOrder, TheProgramsSourcesKeepLocalIdsApartWhenTheClockStandsStill) {
  const auto still = std::chrono::system_clock::now();
  std::set<std::string> local_ids;
  for (int i = 0; i < 3; ++i) {
    BillSources sources = system_bill_sources();
    // Only the clock is replaced. The numbering stays the program's own, which is the part under
    // test.
    sources.clock = [still] { return still; };
    auto saved = store_paid_bill(*db_, golden_args(), sources);
    ASSERT_TRUE(saved.ok()) << "bill " << i << ": " << saved.error().message();
    local_ids.insert(saved->local_id);
  }
  // Equal ids would collapse in the set, so a size of 3 means that all three differ. The ids
  // themselves are not compared, because the numbering is shared with other bills saved through
  // these sources in the same process.
  EXPECT_EQ(local_ids.size(), 3u);
  EXPECT_EQ(row_count(), 3);
}

// --- Refusals: the exact text, and nothing stored ------------------------------------------

constexpr const char* kGood =
    R"({"itemId":"a","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],"totalPrice":1})";

// The messages are compared word for word, position included, so a change of parser or of its
// wording fails here even when the same inputs are still refused.
TEST_F(SaveOrder, BadCartsAndPaymentsAreRefusedWithTheirTextAndStoreNothing) {
  struct Case {
    std::string cart;
    std::string payments;
    std::string expected;
  };
  const std::string ok_pay = "[]";
  // Columns count from 1 and tell where reading stopped. A missing field is reported at the
  // closing brace: in [{"quantity":1}] that is column 15. A wrong type is reported at the end of
  // the value, so [{"itemId":5 gives 12, and a repeated key at the end of its second name.
  // Quantity must fit 32 bits, hence 3000000000 is an invalid value and not an invalid type.
  const std::vector<Case> cases = {
      // each required key of a line missing
      {R"([{"name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `itemId` at line 1 column 87"},
      {R"([{"itemId":"a","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `name` at line 1 column 89"},
      {R"([{"itemId":"a","name":"n","vatRate":10,"quantity":1,"chosenOptions":[],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `basePrice` at line 1 column 86"},
      {R"([{"itemId":"a","name":"n","basePrice":1,"quantity":1,"chosenOptions":[],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `vatRate` at line 1 column 87"},
      {R"([{"itemId":"a","name":"n","basePrice":1,"vatRate":10,"chosenOptions":[],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `quantity` at line 1 column 87"},
      {R"([{"itemId":"a","name":"n","basePrice":1,"vatRate":10,"quantity":1,"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `chosenOptions` at line 1 column 81"},
      {R"([{"itemId":"a","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[]}])",
       ok_pay, "Error parseando items: missing field `totalPrice` at line 1 column 85"},
      // the first absent key in declared order is the one named
      {R"([{"quantity":1}])", ok_pay,
       "Error parseando items: missing field `itemId` at line 1 column 15"},
      // each required key of an option and of a payment missing
      {R"([{"itemId":"a","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[{"extraPrice":1}],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `name` at line 1 column 99"},
      {R"([{"itemId":"a","name":"n","basePrice":1,"vatRate":10,"quantity":1,"chosenOptions":[{"name":"o"}],"totalPrice":1}])",
       ok_pay, "Error parseando items: missing field `extraPrice` at line 1 column 95"},
      {"[]", R"([{"amount":1}])",
       "Error parseando payment history: missing field `type` at line 1 column 13"},
      {"[]", R"([{"type":"cash"}])",
       "Error parseando payment history: missing field `amount` at line 1 column 16"},
      // wrong JSON types in a line, never converted
      {R"([{"itemId":5}])", ok_pay,
       "Error parseando items: invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"([{"itemId":"a","quantity":2.0}])", ok_pay,
       "Error parseando items: invalid type: floating point `2.0`, expected i32 at line 1 column "
       "29"},
      {R"([{"itemId":"a","quantity":3000000000}])", ok_pay,
       "Error parseando items: invalid value: integer `3000000000`, expected i32 at line 1 column "
       "36"},
      {R"([{"itemId":"a","basePrice":"1"}])", ok_pay,
       "Error parseando items: invalid type: string \"1\", expected f64 at line 1 column 30"},
      {R"([{"itemId":"a","isFromCombinedMenu":1}])", ok_pay,
       "Error parseando items: invalid type: integer `1`, expected a boolean at line 1 column 37"},
      {R"([{"itemId":"a","chosenOptions":null}])", ok_pay,
       "Error parseando items: invalid type: null, expected a sequence at line 1 column 35"},
      {"[]", R"([{"type":"card","amount":1,"moneiId":7}])",
       "Error parseando payment history: invalid type: integer `7`, expected a string at line 1 "
       "column 38"},
      // a declared key given twice
      {R"([{"itemId":"a","itemId":"b"}])", ok_pay,
       "Error parseando items: duplicate field `itemId` at line 1 column 23"},
      {"[]", R"([{"type":"cash","amount":1,"amount":2}])",
       "Error parseando payment history: duplicate field `amount` at line 1 column 35"},
      // a line that is not an object, a list that is not an array
      {"[5]", ok_pay,
       "Error parseando items: invalid type: integer `5`, expected struct CartItem at line 1 "
       "column 2"},
      {R"(["a"])", ok_pay,
       "Error parseando items: invalid type: string \"a\", expected struct CartItem at line 1 "
       "column 4"},
      {"{}", ok_pay,
       "Error parseando items: invalid type: map, expected a sequence at line 1 column 0"},
      {"[]", "[null]",
       "Error parseando payment history: invalid type: null, expected struct PaymentHistoryItem at "
       "line 1 column 5"},
      // the array form, short and long
      {R"([["a","n",1,10,1,[],1,null,null,null,null,null,null]])", ok_pay,
       "Error parseando items: invalid length 13, expected struct CartItem with 14 elements at "
       "line 1 column 52"},
      {"[]", R"([["cash",1,null,"x"]])",
       "Error parseando payment history: trailing characters at line 1 column 17"},
      // not one JSON text
      {"", ok_pay, "Error parseando items: EOF while parsing a value at line 1 column 0"},
      {"nope", ok_pay, "Error parseando items: expected ident at line 1 column 2"},
      {"[] []", ok_pay, "Error parseando items: trailing characters at line 1 column 4"},
      {"[" + std::string(kGood), ok_pay,
       "Error parseando items: EOF while parsing a list at line 1 column 100"},
      // both bad: the cart is read first
      {"[5]", "[5]",
       "Error parseando items: invalid type: integer `5`, expected struct CartItem at line 1 "
       "column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cart + " / " + c.payments);
    SaveOrderArgs args = golden_args();
    args.cart_items = c.cart;
    args.payment_history_json = c.payments;
    auto fixed = one_save();
    auto saved = save_order_and_payment(*db_, args, fixed.sources());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), c.expected);
    // The table is not emptied between cases, so a row left by one of them would make the later
    // ones fail too.
    EXPECT_EQ(row_count(), 0);
    // Refused before the clock or the random source were touched.
    EXPECT_EQ(fixed.times.size(), 2u);
  }
}

// One good bill is stored first, so that there is a local id to collide with and a row that the
// failures must leave alone. The count has to stay at 1 throughout.
TEST_F(SaveOrder, StorageFailuresAreRefusedWithTheirTextAndStoreNothingMore) {
  auto fixed = one_save();
  ASSERT_TRUE(store_paid_bill(*db_, golden_args(), fixed.sources()).ok());
  ASSERT_EQ(row_count(), 1);

  struct Case {
    const char* name;
    int64_t first_ns;
    int64_t second_ns;
    const char* before;
    const char* expected;
  };
  // The first case repeats the stored bill's readings with fresh sources and so arrives at the
  // same local id. A reading of -1 ns would become 0 us under integer division, so its sign must
  // be noticed before it is lost. The last case moves 9 s ahead to avoid the local id clash, and
  // it must stay last because query_only remains on for the connection.
  const Case cases[] = {
      {"the same local id again", kFirstNs, kSecondNs, nullptr,
       "Error insertando en pending_registers: UNIQUE constraint failed: "
       "pending_registers.local_id"},
      {"clock before 1970 at the first reading", -5000000, kSecondNs, nullptr,
       "second time provided was later than self"},
      {"clock before 1970 at the second reading", kFirstNs + 7000000000, -1, nullptr,
       "second time provided was later than self"},
      {"a read-only database", kFirstNs + 9000000000, kSecondNs + 9000000000,
       "PRAGMA query_only = ON",
       "Error insertando en pending_registers: attempt to write a readonly database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before != nullptr) exec(c.before);
    auto f = one_save(c.first_ns, c.second_ns);
    auto saved = save_order_and_payment(*db_, golden_args(), f.sources());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), c.expected);
    EXPECT_EQ(row_count(), 1);
  }
}

// One sources fixture stands for one running program: its clock readings are played in turn.
TEST_F(SaveOrder, BillsOfOneTableGetDistinctLocalIdsWhateverTheClockDoes) {
  constexpr int64_t kMs = 1000000;
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> readings;  // per bill: first and second, in ns
    std::vector<std::string> local_ids;
  };
  // In the second case the bills read ...124001 and ...129001, then ...124001 again; the last
  // number given was ...129001, so the third bill gets ...129002. In the third case the first
  // number does drop by an hour, 3600000 ms, while the closing number moves on from ...124001 to
  // ...124002.
  const std::vector<Case> cases = {
      {"frozen within one millisecond",
       {{kFirstNs, kFirstNs}, {kFirstNs, kFirstNs}, {kFirstNs, kFirstNs}},
       {"register_1765862400123_t_1_1765862400123987",
        "register_1765862400123_t_1_1765862400123988",
        "register_1765862400123_t_1_1765862400123989"}},
      {"set back to the readings of an earlier bill",
       {{kFirstNs, kSecondNs}, {kFirstNs + 5 * kMs, kSecondNs + 5 * kMs}, {kFirstNs, kSecondNs}},
       {"register_1765862400123_t_1_1765862400124001",
        "register_1765862400128_t_1_1765862400129001",
        "register_1765862400123_t_1_1765862400129002"}},
      {"set back an hour, then running on",
       {{kFirstNs, kSecondNs}, {kFirstNs - 3600000 * kMs, kSecondNs - 3600000 * kMs}},
       {"register_1765862400123_t_1_1765862400124001",
        "register_1765858800123_t_1_1765862400124002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts its numbering anew, and the second and third open with the same local id,
    // so rows left over would break the unique constraint.
    exec("DELETE FROM pending_registers");
    // One fixture serves all bills of a case, since a new one per bill would forget the last
    // number given. The readings and draws of every bill are queued up front and used in order.
    test::FixedSources fixed;
    for (const auto& [first, second] : c.readings) {
      fixed.times.push_back(test::at_ns(first));
      fixed.times.push_back(test::at_ns(second));
      fixed.draws.insert(fixed.draws.end(), {7, 0, 35, 26});
    }
    for (size_t i = 0; i < c.readings.size(); ++i) {
      auto saved = store_paid_bill(*db_, golden_args(), fixed.sources());
      ASSERT_TRUE(saved.ok()) << "bill " << i << ": " << saved.error().message();
      EXPECT_EQ(saved->local_id, c.local_ids[i]) << "bill " << i;
      // The first number is still the bill's own time, the row's created_at.
      EXPECT_EQ(stored(saved->register_id).created_at, c.readings[i].first / kMs);
    }
    EXPECT_EQ(row_count(), static_cast<int64_t>(c.readings.size()));
  }
}

// The handle is checked before the arguments are used or the sources are read: both clock readings
// are still queued afterwards.
TEST_F(SaveOrder, PoisonedHandleIsRefusedBeforeAnythingIsRead) {
  test::poison(*db_);
  ASSERT_TRUE(db_->poisoned());
  auto fixed = one_save();
  auto saved = save_order_and_payment(*db_, golden_args(), fixed.sources());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "poisoned lock: another task failed inside");
  EXPECT_EQ(fixed.times.size(), 2u);
  EXPECT_EQ(row_count(), 0);
}

TEST_F(SaveOrder, FaultInsideTheCommandBecomesAnErrorAndPoisonsTheHandle) {
  test::FixedSources fixed = one_save();
  BillSources throwing = fixed.sources();
  // The random source is used inside the command, so this throws in the middle of a save. The
  // exception must not escape to the caller; its text becomes the error message without any
  // prefix.
  throwing.uniform_below = [](uint32_t) -> uint32_t { throw std::runtime_error("no entropy"); };
  auto saved = save_order_and_payment(*db_, golden_args(), throwing);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "no entropy");
  // The handle stays poisoned after the error is returned, so later saves through it are refused
  // as in the test above.
  EXPECT_TRUE(db_->poisoned());
  EXPECT_EQ(row_count(), 0);
}

}  // namespace
}  // namespace tav::commands
