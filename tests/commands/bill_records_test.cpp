// The bill records' written forms, what reading keeps and drops, and the two key formats.
#include "commands/bill_records.h"

#include <gtest/gtest.h>

#include <set>

#include "bill_fixture.h"
#include "commands/order_commands.h"
#include "json/record.h"

namespace tav::commands {
namespace {

using test::same_text;

// Pins the exact text of the bill records by building values or parsing JSON, writing them back
// with to_text and comparing byte for byte, so key order, number form and absent keys all count.
// The reading tests go through from_text first, which shows what survives a round trip. The later
// tests cover the keys and codes made for a bill: fixed clock values and queued draws give exact
// results, while the system random source is checked by sampling.
TEST(BillRecordsWrite, LineWithoutOptionalsHasExactlyItsSevenRequiredKeys) {
  // Whole numbers in the price and rate fields gain a decimal point when written (10 becomes
  // 10.0), but quantity stays an integer.
  CartItem line{"it-1", "Caña", 2.5, 10, 2, {}, 5};
  EXPECT_TRUE(same_text(json::to_text(line),
                        R"({"itemId":"it-1","name":"Caña","basePrice":2.5,"vatRate":10.0,)"
                        R"("quantity":2,"chosenOptions":[],"totalPrice":5.0})"));
}

TEST(BillRecordsWrite, FullLineKeepsDeclaredOrder) {
  // The initializer is positional, so it depends on the declared field order. The last value,
  // false, is still written because an optional is left out only when unset.
  CartItem line{"m-1", "Filete", 0,          10,   1,    {{"Al punto", 1.5}}, 1.5, "menu-1", "Menú",
                12.5,  "sec-2",  "Segundos", "g1", false};
  EXPECT_TRUE(
      same_text(json::to_text(line),
                R"({"itemId":"m-1","name":"Filete","basePrice":0.0,"vatRate":10.0,"quantity":1,)"
                R"("chosenOptions":[{"name":"Al punto","extraPrice":1.5}],"totalPrice":1.5,)"
                R"("menuId":"menu-1","menuName":"Menú","menuPrice":12.5,"sectionId":"sec-2",)"
                R"("sectionName":"Segundos","menuGroupId":"g1","isFromCombinedMenu":false})"));
}

TEST(BillRecordsWrite, PaymentAlwaysWritesMoneiId) {
  // An unset moneiId becomes null here, unlike the unset optionals of a cart line, whose keys
  // disappear.
  std::vector<PaymentHistoryItem> payments{{"card", 20, "pay_1"}, {"cash", 1.45, std::nullopt}};
  EXPECT_TRUE(same_text(json::to_text(payments),
                        R"([{"type":"card","amount":20.0,"moneiId":"pay_1"},)"
                        R"({"type":"cash","amount":1.45,"moneiId":null}])"));
}

TEST(BillRecordsWrite, RecordWithoutTipDinersAuthorConceptHasElevenKeys) {
  // The type is never set, so "order" in the expected text is the record's default; the empty
  // lists are written as [] rather than left out.
  RegisterRecord r;
  r.table_id = "t1";
  r.table_name = "Mesa 1";
  r.subtotal = 10;
  r.iva = 1;
  r.total = 11;
  r.open_at = r.closed_at = 1765862400123;
  r.orders_hash = "h";
  EXPECT_TRUE(same_text(json::to_text(r),
                        R"({"type":"order","tableId":"t1","tableName":"Mesa 1","items":[],)"
                        R"("paymentHistory":[],"subtotal":10.0,"iva":1.0,"total":11.0,)"
                        R"("openAt":1765862400123,"closedAt":1765862400123,"ordersHash":"h"})"));
  r.tip = 0.0;
  r.pax_on_table = -3;
  r.register_by = "Ana";
  r.concept_text = "a\"b\\c\n\x01";
  EXPECT_TRUE(
      same_text(json::to_text(r),
                R"({"type":"order","tableId":"t1","tableName":"Mesa 1","items":[],)"
                R"("paymentHistory":[],"subtotal":10.0,"iva":1.0,"total":11.0,)"
                R"("openAt":1765862400123,"closedAt":1765862400123,"ordersHash":"h",)"
                R"("tip":0.0,"paxOnTable":-3,"registerBy":"Ana","concept":"a\"b\\c\n\u0001"})"));
}

TEST(BillRecordsRead, UndeclaredKeysAreDroppedAtAnyDepth) {
  // Besides the unknown keys, chosenOptions comes after totalPrice here and returns to its
  // declared place, and an explicit null for menuGroupId reads as unset, so its key is gone from
  // the output.
  auto cart = json::from_text<std::vector<CartItem>>(
      R"( [ {"extra":{"deep":[1,{"x":null}]},"itemId":"a","name":"n","basePrice":3,)"
      R"("vatRate":21,"quantity":1,"totalPrice":3,)"
      R"("chosenOptions":[{"name":"o","extraPrice":0.5,"description":"drop me"}],)"
      R"("menuGroupId":null} ] )");
  ASSERT_TRUE(cart.ok()) << cart.error().message();
  EXPECT_TRUE(same_text(json::to_text(cart.value()),
                        R"([{"itemId":"a","name":"n","basePrice":3.0,"vatRate":21.0,)"
                        R"("quantity":1,"chosenOptions":[{"name":"o","extraPrice":0.5}],)"
                        R"("totalPrice":3.0}])"));
}

TEST(BillRecordsRead, ArrayFormOfARecordIsAccepted) {
  // Values are matched by position in declared order, so the five nulls must hold the places from
  // menuId to sectionName for "g" to land in menuGroupId. The nested option is read in array form
  // too.
  auto cart = json::from_text<std::vector<CartItem>>(
      R"([["a","n",1,10,2,[["o",0.25]],2.5,null,null,null,null,null,"g",true]])");
  ASSERT_TRUE(cart.ok()) << cart.error().message();
  EXPECT_TRUE(same_text(json::to_text(cart.value()),
                        R"([{"itemId":"a","name":"n","basePrice":1.0,"vatRate":10.0,)"
                        R"("quantity":2,"chosenOptions":[{"name":"o","extraPrice":0.25}],)"
                        R"("totalPrice":2.5,"menuGroupId":"g","isFromCombinedMenu":true}])"));
  auto payments = json::from_text<std::vector<PaymentHistoryItem>>(R"([["cash",5,null]])");
  ASSERT_TRUE(payments.ok()) << payments.error().message();
  EXPECT_EQ(json::to_text(payments.value()), R"([{"type":"cash","amount":5.0,"moneiId":null}])");
}

TEST(BillRecordsRead, PricesKeepTheirShortestRealForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Inputs lie on both sides of the switch to exponent form: 0.001234 stays decimal while 0.000001
  // becomes 1e-6, and 1e16 is written without its zeros. Negative zero keeps its sign.
  const Case cases[] = {{"0.1", "0.1"},
                        {"10000000000000000", "1e16"},
                        {"1234567.5", "1234567.5"},
                        {"0.000001", "1e-6"},
                        {"3", "3.0"},
                        {"-0.0", "-0.0"},
                        {"1500", "1500.0"},
                        {"0.001234", "0.001234"}};
  for (const Case& c : cases) {
    // The input has no moneiId at all; a missing key reads the same as null.
    auto p = json::from_text<std::vector<PaymentHistoryItem>>(
        std::string(R"([{"type":"cash","amount":)") + c.in + "}]");
    ASSERT_TRUE(p.ok()) << c.in << ": " << p.error().message();
    EXPECT_EQ(json::to_text(p.value()),
              std::string(R"([{"type":"cash","amount":)") + c.out + R"(,"moneiId":null}])")
        << c.in;
  }
}

TEST(BillKeys, LocalIdTakesTheTableIdUnchanged) {
  // The table id's own underscore isn't escaped, so the key cannot be split reliably on
  // underscores.
  EXPECT_EQ(make_local_id(1765862400123, "t_1", 1765862400124001),
            "register_1765862400123_t_1_1765862400124001");
  // An empty table id still keeps its place, which leaves two underscores in a row.
  EXPECT_EQ(make_local_id(5, "", 7), "register_5__7");
}

TEST(BillKeys, OrdersHashIsPaddedStandardBase64) {
  struct Case {
    const char* code;
    int64_t ms;
    const char* hash;
  };
  // The last two rows differ by one digit of the time, which tips the length from 24 characters
  // without padding to 28 ending in two equals signs, so both endings are covered.
  const Case cases[] = {
      {"Z9Z9", 1765862400123, "Y29kZT1aOVo5Jm9wZW5BdD0xNzY1ODYyNDAwMTIz"},
      {"ABCD", 5, "Y29kZT1BQkNEJm9wZW5BdD01"},
      {"ABCD", 12, "Y29kZT1BQkNEJm9wZW5BdD0xMg=="},
  };
  for (const Case& c : cases) EXPECT_EQ(make_orders_hash(c.code, c.ms), c.hash) << c.ms;
  EXPECT_EQ(make_orders_hash("Z9Z9", 1765862400123).size(), 40u);
}

TEST(RandomCode, MapsEachDrawOnTheAlphabetWithBound36) {
  test::FixedSources fixed;
  // These draws are the edges of the alphabet's two runs: 0 and 25 give A and Z, 26 and 35 give 0
  // and 9.
  fixed.draws = {0, 25, 26, 35};
  EXPECT_EQ(random_code(4, fixed.sources().uniform_below), "AZ09");
  EXPECT_EQ(fixed.bounds_seen, (std::deque<uint32_t>{36, 36, 36, 36}));
}

TEST(RandomCode, SystemSourceDrawsOnlyAndEveryAlphabetCharacter) {
  auto sources = system_bill_sources();
  std::set<char> seen;
  // 4000 characters over an alphabet of 36 make it practically impossible for an even source to
  // miss one, so the count below doesn't fail by chance.
  for (int i = 0; i < 1000; ++i) {
    std::string code = random_code(4, sources.uniform_below);
    ASSERT_EQ(code.size(), 4u);
    for (char ch : code) {
      ASSERT_NE(kCodeAlphabet.find(ch), std::string_view::npos) << code;
      seen.insert(ch);
    }
  }
  EXPECT_EQ(seen.size(), 36u);
}

TEST(EpochTime, DropsTheFractionAndRefusesTimesBeforeTheEpoch) {
  // The digits after the milliseconds are 987654, so rounding would give 124 instead of 123, and
  // 988 instead of 987 for the microseconds; only cutting off passes.
  auto t = test::at_ns(1765862400123987654);
  EXPECT_EQ(to_epoch_millis(t).value(), 1765862400123);
  EXPECT_EQ(to_epoch_micros(t).value(), 1765862400123987);
  EXPECT_EQ(to_epoch_millis(test::at_ns(0)).value(), 0);
  // One nanosecond before the epoch would become 0 if merely divided with truncation, so the sign
  // has to be judged before the fraction is dropped.
  for (auto before : {test::at_ns(-1000), test::at_ns(-1)}) {
    auto ms = to_epoch_millis(before);
    auto us = to_epoch_micros(before);
    ASSERT_FALSE(ms.ok());
    ASSERT_FALSE(us.ok());
    EXPECT_EQ(ms.error().message(), "second time provided was later than self");
    EXPECT_EQ(us.error().message(), "second time provided was later than self");
  }
}

}  // namespace
}  // namespace tav::commands
