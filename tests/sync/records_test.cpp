// Reading the pushed catalogue, printer-list and confirmation bodies strictly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/sync_records.h"

namespace tav::test {
namespace {

using sync::read_confirm_sync;
using sync::read_full_sync;
using sync::read_printers_sync;

// FullPushBodies cuts pieces out of this by searching for their exact text, so a change to the
// phone or _id value must be made there too.
const std::string kAddress =
    R"({"address":"Calle Mayor 1","city":"Madrid","region":"M","country":"ES","zipCode":"28001",)"
    R"("countryCode":"ES","phoneCountryCode":"+34","phone":"600","email":"a@b.es","_id":"ad1"})";

// extra is pasted after the last field, so it must start with its own comma.
std::string est(const std::string& extra = "") {
  return R"({"id":"e1","name":"Bar","cif":"B1")" + extra + "}";
}
// Each argument is raw JSON text, not a value, which lets a case put null, an array or a malformed
// element where a list or object belongs.
std::string body(const std::string& establishment, const std::string& zones = "[]",
                 const std::string& tables = "[]", const std::string& menus = "[]",
                 const std::string& printers = "[]") {
  return R"({"establishment":)" + establishment + R"(,"zones":)" + zones + R"(,"tables":)" +
         tables + R"(,"menus":)" + menus + R"(,"printers":)" + printers + "}";
}
// Unlike in the other helpers, fields follows a comma already written here: it must be non-empty
// and start without one. The caller supplies the remaining required fields, so a case can leave
// one out.
std::string table(const std::string& fields) {
  return R"([{"id":"t1","name":"T1","zoneId":"z1",)" + fields + "}]";
}
// The item is already complete before item_fields, so a case can add an optional field or repeat a
// present one, as ,"price":2 does to provoke the duplicate error. The menu itself carries no
// price, which keeps the item's price the first one in the text.
std::string menu_with_item(const std::string& item_fields) {
  return R"([{"id":"m1","name":"M","disabled":false,"isCombined":false,"sections":[)"
         R"({"id":"s1","name":"S","disabled":false,"sortOrder":1,"isForAdmins":false,"items":[)"
         R"({"id":"i1","name":"I","price":1,"status":"available","vatRate":10,"sortOrder":1)" +
         item_fields + "}]}]}]";
}
// Returns the list with its brackets, ready to be the value of "printers"; fields needs a leading
// comma.
std::string printer(const std::string& fields) {
  return R"([{"id":"p1","name":"P","printerType":"usb","disabled":false)" + fields + "}]";
}

// The failure text without its position suffix, or "ok".
template <class R>
std::string outcome(const R& r) {
  if (r.ok()) return "ok";
  const std::string& m = r.error().message();
  // Searching from the end cuts only the suffix, even if the message itself quotes similar text.
  // With no suffix the expectations below fail, and substr with npos returns the whole message, so
  // the case still shows what was said.
  auto at = m.rfind(" at line ");
  EXPECT_NE(at, std::string::npos) << m;
  EXPECT_NE(m.find(" column ", at), std::string::npos) << m;
  return m.substr(0, at);
}

// One input and its outcome() text; name only labels a failing case in the output.
struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

// Pins which bodies are accepted and the exact wording of each refusal. When several fields are
// missing, one is named: without zones and printers the message says `zones`. An absent optional
// field may also be null, but the address's _id may not. Unknown keys are skipped at any depth,
// even when repeated, while a repeated known key is an error, and key names must match in case.
TEST(SyncRecords, FullPushBodies) {
  // The table fields that must be present besides id, name and zoneId; openAt and pax are left out
  // because they are optional.
  const std::string tfix = R"("paxOnTable":2,"billDemanded":false,"disabled":false)";
  // Integer cases turn on how the number is written. 17e11 counts as floating point although it is
  // whole, and so does -0. 9223372036854775808 is one above the i64 maximum but fits in 64
  // unsigned bits, so it is an integer of invalid value; 18446744073709551616 is 2^64, fits
  // neither, and is reported as floating point. In the empty address case, the missing `address`
  // is the field inside the address object, since the outer one is optional. Objects may also come
  // as arrays in field order: a table then needs its 8 elements, nulls included.
  const std::vector<Case> cases = {
      {"empty lists", body(est()), "ok"},
      {"without printers",
       R"({"establishment":)" + est() + R"(,"zones":[],"tables":[],"menus":[]})",
       "missing field `printers`"},
      {"without zones and printers", R"({"establishment":)" + est() + R"(,"tables":[],"menus":[]})",
       "missing field `zones`"},
      {"empty object", "{}", "missing field `establishment`"},
      {"null establishment", body("null"),
       "invalid type: null, expected struct AndroidEstablishment"},
      {"null zones", body(est(), "null"), "invalid type: null, expected a sequence"},
      {"address and logo null", body(est(R"(,"address":null,"logo":null)")), "ok"},
      {"without cif", body(R"({"id":"e1","name":"Bar"})"), "missing field `cif`"},
      {"empty address", body(est(R"(,"address":{})")), "missing field `address`"},
      {"address without phone",
       body(est(R"(,"address":)" +
                std::string(kAddress).replace(kAddress.find(R"("phone":"600",)"), 14, ""))),
       "missing field `phone`"},
      {"address _id null",
       body(est(R"(,"address":)" +
                std::string(kAddress).replace(kAddress.find(R"("ad1")"), 5, "null"))),
       "invalid type: null, expected a string"},
      {"full address", body(est(R"(,"address":)" + kAddress + R"(,"logo":"data:x")")), "ok"},
      {"logo number", body(est(R"(,"logo":5)")), "invalid type: integer `5`, expected a string"},
      {"logo object", body(est(R"(,"logo":{})")), "invalid type: map, expected a string"},
      {"table without openAt and pax", body(est(), "[]", table(tfix)), "ok"},
      {"table without paxOnTable",
       body(est(), "[]", table(R"("billDemanded":false,"disabled":false)")),
       "missing field `paxOnTable`"},
      {"table without billDemanded and disabled", body(est(), "[]", table(R"("paxOnTable":2)")),
       "missing field `billDemanded`"},
      {"openAt integer", body(est(), "[]", table(tfix + R"(,"openAt":1700000000000)")), "ok"},
      {"openAt i64 max", body(est(), "[]", table(tfix + R"(,"openAt":9223372036854775807)")), "ok"},
      {"openAt i64 min", body(est(), "[]", table(tfix + R"(,"openAt":-9223372036854775808)")),
       "ok"},
      {"openAt with fraction", body(est(), "[]", table(tfix + R"(,"openAt":1700000000000.0)")),
       "invalid type: floating point `1700000000000.0`, expected i64"},
      {"openAt with exponent", body(est(), "[]", table(tfix + R"(,"openAt":17e11)")),
       "invalid type: floating point `1700000000000.0`, expected i64"},
      {"openAt as string", body(est(), "[]", table(tfix + R"(,"openAt":"17")")),
       "invalid type: string \"17\", expected i64"},
      {"openAt above i64", body(est(), "[]", table(tfix + R"(,"openAt":9223372036854775808)")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"openAt -0", body(est(), "[]", table(tfix + R"(,"openAt":-0)")),
       "invalid type: floating point `-0.0`, expected i64"},
      {"openAt beyond 64 bits",
       body(est(), "[]", table(tfix + R"(,"openAt":18446744073709551616)")),
       "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {"openAt null", body(est(), "[]", table(tfix + R"(,"openAt":null)")), "ok"},
      {"sortOrder above i32",
       body(est(), R"([{"id":"z","name":"Z","disabled":false,"sortOrder":2147483648}])"),
       "invalid value: integer `2147483648`, expected i32"},
      {"sortOrder i32 min",
       body(est(), R"([{"id":"z","name":"Z","disabled":false,"sortOrder":-2147483648}])"), "ok"},
      {"sortOrder -0", body(est(), R"([{"id":"z","name":"Z","disabled":false,"sortOrder":-0}])"),
       "invalid type: floating point `-0.0`, expected i32"},
      {"disabled as 0", body(est(), R"([{"id":"z","name":"Z","disabled":0,"sortOrder":1}])"),
       "invalid type: integer `0`, expected a boolean"},
      {"disabled as string",
       body(est(), R"([{"id":"z","name":"Z","disabled":"false","sortOrder":1}])"),
       "invalid type: string \"false\", expected a boolean"},
      {"zone as array", body(est(), R"([["z","Z",false,3]])"), "ok"},
      {"zone as short array", body(est(), R"([["z","Z",false]])"),
       "invalid length 3, expected struct AndroidZone with 4 elements"},
      {"table as array with nulls", body(est(), "[]", R"([["t","T","z",null,null,2,false,false]])"),
       "ok"},
      {"table as array of seven", body(est(), "[]", R"([["t","T","z",null,null,2,false]])"),
       "invalid length 7, expected struct AndroidTable with 8 elements"},
      {"whole body as array", "[" + est() + ",[],[],[],[]]", "ok"},
      {"zone_id in snake case",
       body(est(), "[]", R"([{"id":"t1","name":"T1","zone_id":"z1",)" + tfix + "}]"),
       "missing field `zoneId`"},
      {"zoneid in other case",
       body(est(), "[]", R"([{"id":"t1","name":"T1","ZoneId":"z1",)" + tfix + "}]"),
       "missing field `zoneId`"},
      {"tables twice",
       R"({"establishment":)" + est() +
           R"(,"zones":[],"tables":[],"tables":[],"menus":[],"printers":[]})",
       "duplicate field `tables`"},
      {"undeclared keys nested anywhere",
       R"({"x":{"a":[1,{"b":[[]]}]},"establishment":{"id":"e","name":"n","cif":"c","deep":[{"q":{}}]},)"
       R"("zones":[{"id":"z","name":"Z","disabled":false,"sortOrder":1,"more":{"k":[null]}}],)"
       R"("tables":[{"id":"t","name":"T","zoneId":"z","paxOnTable":1,"billDemanded":true,"disabled":false,"o":[[{}]]}],)"
       R"("menus":[],"printers":[],"x":1})",
       "ok"},
      {"null zone element", body(est(), "[null]"),
       "invalid type: null, expected struct AndroidZone"},
      {"bad item deep inside", body(est(), "[]", "[]", menu_with_item(R"(,"description":5)")),
       "invalid type: integer `5`, expected a string"},
      {"bad printer", body(est(), "[]", "[]", "[]", printer(R"(,"vendorId":"1208")")),
       "invalid type: string \"1208\", expected i32"},
      {"trailing characters", body(est()) + " x", "trailing characters"},
      {"trailing white space", body(est()) + " \n\t\r", "ok"},
  };
  // The expectation is not fatal, so one run reports each case that fails.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(read_full_sync(c.body)), c.expected) << c.name;
  }
}

// Checks that accepted values land in the right fields, which the outcome texts above cannot show.
// The numbers are picked to catch narrowing or lost signs: a sortOrder of -3, an openAt of -5, and
// a productId of 70000, which does not fit in 16 bits.
TEST(SyncRecords, FullPushValues) {
  auto r = read_full_sync(body(
      est(R"(,"address":)" + kAddress),
      R"([{"id":"z1","name":"Sala","disabled":true,"sortOrder":-3}])",
      R"([{"id":"t1","name":"T1","zoneId":"z1","openAt":-5,"pax":4,"paxOnTable":2,"billDemanded":true,"disabled":false}])",
      menu_with_item(R"(,"extraOptions":"[{\"a\":1}]","workSpaces":["k","b"])"),
      printer(R"(,"ip":null,"vendorId":-1,"productId":70000)")));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& d = *r;
  // Fatal, because the next lines dereference the optional; open_at is guarded the same way.
  ASSERT_TRUE(d.establishment.address.has_value());
  EXPECT_EQ(d.establishment.address->zip_code, "28001");
  EXPECT_EQ(d.establishment.address->id, "ad1");
  EXPECT_FALSE(d.establishment.logo.has_value());
  // at() throws on an empty list, so a lost element fails the test instead of reading out of
  // bounds.
  EXPECT_EQ(d.zones.at(0).sort_order, -3);
  EXPECT_TRUE(d.zones.at(0).disabled);
  ASSERT_TRUE(d.tables.at(0).open_at.has_value());
  EXPECT_EQ(d.tables.at(0).open_at->value, -5);
  EXPECT_EQ(d.tables.at(0).pax, 4);
  const auto& item = d.menus.at(0).sections.at(0).items.at(0);
  // The body says 1 without a decimal point: a price accepts an integer, although integer fields
  // refuse a real.
  EXPECT_EQ(item.price, 1.0);
  // extraOptions stays text and is not parsed. The backslashes in the body are JSON escapes, those
  // here are C++ ones, and both stand for [{"a":1}].
  EXPECT_EQ(item.extra_options, std::optional<std::string>("[{\"a\":1}]"));
  EXPECT_EQ(item.work_spaces, (std::vector<std::string>{"k", "b"}));
  EXPECT_FALSE(item.description.has_value());
  const auto& p = d.printers.at(0);
  // The body gives ip as null, which reads the same as leaving it out.
  EXPECT_FALSE(p.ip.has_value());
  EXPECT_EQ(p.vendor_id, -1);
  EXPECT_EQ(p.product_id, 70000);
}

// Covers the body that holds only printers, then menus, which are reached through a full push. In
// array form a printer or an item may drop its last element, workSpaces: 7 of 8 and 9 of 10
// elements pass, while 6 and 8 are refused with the full count in the message.
TEST(SyncRecords, MenuAndPrinterBodies) {
  const std::vector<Case> cases = {
      {"printers empty object", "{}", "missing field `printers`"},
      {"printers null", R"({"printers":null})", "invalid type: null, expected a sequence"},
      {"printers empty", R"({"printers":[]})", "ok"},
      {"printers as array form", R"([[]])", "ok"},
      {"printer without workSpaces", R"({"printers":)" + printer("") + "}", "ok"},
      {"printer workSpaces null", R"({"printers":)" + printer(R"(,"workSpaces":null)") + "}",
       "invalid type: null, expected a sequence"},
      {"vendorId real", R"({"printers":)" + printer(R"(,"vendorId":1208.0)") + "}",
       "invalid type: floating point `1208.0`, expected i32"},
      {"vendorId -0", R"({"printers":)" + printer(R"(,"vendorId":-0)") + "}",
       "invalid type: floating point `-0.0`, expected i32"},
      {"vendorId 0", R"({"printers":)" + printer(R"(,"vendorId":0)") + "}", "ok"},
      {"ip twice", R"({"printers":)" + printer(R"(,"ip":"a","ip":"b")") + "}",
       "duplicate field `ip`"},
      {"undeclared key twice", R"({"printers":)" + printer(R"(,"zz":1,"zz":2)") + "}", "ok"},
      {"printer as short array", R"({"printers":[["p","P",null,null,null,"usb"]]})",
       "invalid length 6, expected struct AndroidPrinter with 8 elements"},
      {"printer array without workSpaces", R"({"printers":[["p","P",null,null,null,"usb",false]]})",
       "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(read_printers_sync(c.body)), c.expected) << c.name;
  }
  // Wraps the item in an otherwise valid full push, so the item is the only possible cause of a
  // refusal.
  auto item = [](const std::string& f) { return body(est(), "[]", "[]", menu_with_item(f)); };
  const std::vector<Case> menu_cases = {
      {"integer price", item(""), "ok"},
      {"price given twice", item(R"(,"price":2)"), "duplicate field `price`"},
      {"null price",
       [&] {
         // The price has to be replaced in place: adding a second one would fail as a duplicate
         // before its type could matter.
         std::string b = item("");
         // 9 is the length of "price":1 with its quotes. The first match is the item's, as nothing
         // earlier in the body has a price.
         return b.replace(b.find(R"("price":1)"), 9, R"("price":null)");
       }(),
       "invalid type: null, expected f64"},
      {"string price",
       [&] {
         // Same replacement as above, this time with the digit in quotes: text that looks like a
         // number is not converted.
         std::string b = item("");
         return b.replace(b.find(R"("price":1)"), 9, R"("price":"1")");
       }(),
       "invalid type: string \"1\", expected f64"},
      {"extraOptions array", item(R"(,"extraOptions":[1])"),
       "invalid type: sequence, expected a string"},
      {"extraOptions object", item(R"(,"extraOptions":{})"),
       "invalid type: map, expected a string"},
      {"menu without isCombined",
       body(est(), "[]", "[]", R"([{"id":"m","name":"M","disabled":false,"sections":[]}])"),
       "missing field `isCombined`"},
      {"menu price null",
       body(
           est(), "[]", "[]",
           R"([{"id":"m","name":"M","disabled":false,"isCombined":true,"price":null,"sections":[]}])"),
       "ok"},
      {"item as array of nine",
       body(
           est(), "[]", "[]",
           R"([{"id":"m","name":"M","disabled":false,"isCombined":true,"sections":[["s","S",false,1,false,[["i","I",null,1,null,"ok",null,10,1]]]]}])"),
       "ok"},
      {"item as array of eight",
       body(
           est(), "[]", "[]",
           R"([{"id":"m","name":"M","disabled":false,"isCombined":true,"sections":[["s","S",false,1,false,[["i","I",null,1,null,"ok",null,10]]]]}])"),
       "invalid length 8, expected struct AndroidMenuItem with 10 elements"},
  };
  // These are whole catalogue bodies, so they go through read_full_sync and not the printers
  // reader used above.
  for (const auto& c : menu_cases) {
    EXPECT_EQ(outcome(read_full_sync(c.body)), c.expected) << c.name;
  }
}

// Both lists are required, though either may be empty, and each id is checked: one number among
// strings refuses the whole body. The array form takes tableIds first, then registerIds, and [[]]
// is refused for having only one element.
TEST(SyncRecords, ConfirmationBodies) {
  const std::vector<Case> cases = {
      {"without tableIds", R"({"registerIds":["a"]})", "missing field `tableIds`"},
      {"empty object", "{}", "missing field `tableIds`"},
      {"two empty lists", R"({"tableIds":[],"registerIds":[]})", "ok"},
      {"non-string id", R"({"tableIds":[],"registerIds":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {"as array", R"([[],["a"]])", "ok"},
      {"short array", R"([[]])",
       "invalid length 1, expected struct ConfirmSyncRequest with 2 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(read_confirm_sync(c.body)), c.expected) << c.name;
  }
  // The reader keeps repeated ids and their order, so code that uses register_ids must cope with
  // the same id twice.
  auto r = read_confirm_sync(R"({"tableIds":["x"],"registerIds":["a","a"]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->register_ids, (std::vector<std::string>{"a", "a"}));
}

// Looks at the position that outcome() strips off in the other tests.
TEST(SyncRecords, FailureCarriesPosition) {
  auto r = read_confirm_sync("{\n  \"tableIds\": 5}");
  ASSERT_FALSE(r.ok());
  // The expected text is 50 characters long, up to and including the space after "at"; both
  // numbers must change together.
  EXPECT_EQ(r.error().message().substr(0, 50),
            "invalid type: integer `5`, expected a sequence at ");
  // Only the line is pinned; the column number is left open.
  EXPECT_NE(r.error().message().find("at line 2 column"), std::string::npos);
}

}  // namespace
}  // namespace tav::test
