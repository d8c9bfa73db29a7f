// The strict reader: every message form with its position, and the accepted forms.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "records.h"

namespace tav::test {
namespace {

// Reads `text` as a T and gives the message, or "<ok>" when it was accepted, so that accepted and
// refused texts can share one table of cases. The value read is thrown away; tests that need it
// call from_text themselves.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r.ok() ? std::string("<ok>") : r.error().message();
}

// `expected` is the complete message including its position, or "<ok>". `name` serves only to tell
// a failing case apart.
struct Case {
  const char* name;
  const char* text;
  const char* expected;
};

// Lines and columns count from 1, and an error points at the last character read when it was
// noticed. In {"printers":null} the null takes columns 13 to 16, so the message says 16; empty
// text has read nothing and says 0. A missing field is known only at the closing bracket, which is
// why a wrong type met earlier is reported first.
TEST(Reader, RecordMessagesWithPosition) {
  // Some pairs are close on purpose. A number that is too large for i32 is an invalid value, while
  // one past 64 bits has become a real and is an invalid type. An array standing for a record
  // fills the fields by position: six values are too few for a printer, a ninth is trailing.
  // Unknown members are skipped but still checked, so 1e400 or a broken escape inside one fails
  // the whole text.
  const Case cases[] = {
      {"empty object", "{}", "missing field `printers` at line 1 column 2"},
      {"null list", R"({"printers":null})",
       "invalid type: null, expected a sequence at line 1 column 16"},
      {"empty list", R"({"printers":[]})", "<ok>"},
      {"not an object", R"("x")",
       "invalid type: string \"x\", expected struct PrintersData at line 1 column 3"},
      {"number", "12",
       "invalid type: integer `12`, expected struct PrintersData at line 1 column 2"},
      {"true", " true",
       "invalid type: boolean `true`, expected struct PrintersData at line 1 column 5"},
      {"missing first required", R"({"printers":[{"name":"a"}]})",
       "missing field `id` at line 1 column 25"},
      {"duplicate", R"({"printers":[{"id":"a","id":"b"}]})",
       "duplicate field `id` at line 1 column 27"},
      {"duplicate with blank", R"({"printers":[{"ip":null,"ip" :"b"}]})",
       "duplicate field `ip` at line 1 column 29"},
      {"vendor string", R"({"printers":[{"vendorId":"1208"}]})",
       "invalid type: string \"1208\", expected i32 at line 1 column 31"},
      {"vendor float", R"({"printers":[{"vendorId":1208.0}]})",
       "invalid type: floating point `1208.0`, expected i32 at line 1 column 31"},
      {"vendor minus zero", R"({"printers":[{"vendorId":-0}]})",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 27"},
      {"vendor too large", R"({"printers":[{"vendorId":3000000000}]})",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 35"},
      {"vendor below range", R"({"printers":[{"vendorId":-2147483649}]})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 36"},
      {"beyond 64 bits is a real", R"({"printers":[{"vendorId":18446744073709551616}]})",
       "invalid type: floating point `1.8446744073709552e19`, expected i32 at line 1 column 45"},
      {"bool as number", R"({"printers":[{"disabled":1}]})",
       "invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {"work spaces null", R"({"printers":[{"workSpaces":null}]})",
       "invalid type: null, expected a sequence at line 1 column 31"},
      {"type error beats missing key", R"({"printers":[{"id":"a","name":5}]})",
       "invalid type: integer `5`, expected a string at line 1 column 31"},
      {"trailing characters", R"({"printers":[]} {})", "trailing characters at line 1 column 17"},
      {"two arrays", "[[]][]", "trailing characters at line 1 column 5"},
      {"array form short", R"([[["a","b",null,null,null,"usb"]]])",
       "invalid length 6, expected struct AndroidPrinter with 8 elements at line 1 column 32"},
      {"array form long", R"([[["a","b",null,null,null,"usb",false,[],1]]])",
       "trailing characters at line 1 column 42"},
      {"array form trailing comma", R"([[["a","b",null,null,null,"usb",false,[],]]])",
       "trailing comma at line 1 column 42"},
      {"case differs", R"({"Printers":[]})", "missing field `printers` at line 1 column 15"},
      {"EOF", "", "EOF while parsing a value at line 1 column 0"},
      {"EOF in object", R"({"printers":[])", "EOF while parsing an object at line 1 column 14"},
      {"EOF in list", R"({"printers":[)", "EOF while parsing a list at line 1 column 13"},
      {"colon", R"({"printers" [])", "expected `:` at line 1 column 13"},
      {"key not string", R"({printers:[]})", "key must be a string at line 1 column 2"},
      {"comma or brace", R"({"printers":[] "x":1})", "expected `,` or `}` at line 1 column 16"},
      {"comma or bracket",
       R"({"printers":[{"id":"a","name":"b","printerType":"usb","disabled":true} 1]})",
       "expected `,` or `]` at line 1 column 72"},
      {"trailing comma object", R"({"printers":[],})", "trailing comma at line 1 column 16"},
      {"bad literal", R"({"printers":nul})", "expected ident at line 1 column 16"},
      {"bad value", R"({"printers":[{"id":@}]})", "expected value at line 1 column 20"},
      {"second line", "{\n  \"printers\": 5\n}",
       "invalid type: integer `5`, expected a sequence at line 2 column 15"},
      {"skip nested unknown", R"({"x":{"y":[1,{"z":[true,null,"\u00e9"]}]},"printers":[]})",
       "<ok>"},
      {"bad escape", R"({"printers":"\q"})", "invalid escape at line 1 column 15"},
      {"control in string", "{\"printers\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {"lone surrogate", R"({"x":"\ud800x","printers":[]})",
       "unexpected end of hex escape at line 1 column 13"},
      {"leading zero", R"({"printers":01})", "invalid number at line 1 column 14"},
      {"bare minus", R"({"printers":-})", "invalid number at line 1 column 14"},
      {"dot without digits", R"({"printers":1.})", "invalid number at line 1 column 15"},
      {"number out of range", R"({"x":1e400,"printers":[]})",
       "number out of range at line 1 column 10"},
  };
  for (const Case& c : cases) {
    // The text is printed with the name, because the expected columns can only be checked by
    // counting in it.
    EXPECT_EQ(error_of<PrinterList>(c.text), c.expected) << c.name << ": " << c.text;
  }
}

// Three printers in the forms that must be read: an object with an unknown nested member, a full
// array of eight values, and an array without its last one. The printer type is not checked here,
// so "whatever" passes.
TEST(Reader, AcceptedPrinterForms) {
  // The adjacent literals join into one text. Its first and last blanks show that space around the
  // document is allowed.
  auto r = json::from_text<PrinterList>(
      R"( {"printers":[{"id":"p1","name":"Barra","ip":null,"vendorId":-1,"productId":70000,)"
      R"("printerType":"whatever","disabled":false,"extra":{"deep":[[[]]]}},)"
      R"(["p2","Cocina","10.0.0.9",null,null,"network",true,["ws1",""]],)"
      R"(["p3","Caja",null,1,2,"usb",false]]} )");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Stops the test on a wrong count, since the checks below index the list.
  ASSERT_EQ(r->printers.size(), 3u);
  // Negative numbers are allowed here, and so is 70000 below, which would not fit the 16-bit
  // vendor_id of a print request.
  EXPECT_EQ(r->printers[0].vendor_id, -1);
  EXPECT_EQ(r->printers[0].product_id, 70000);
  EXPECT_FALSE(r->printers[0].ip.has_value());
  // The object has no workSpaces at all, and that gives an empty list. An explicit null is refused
  // instead, as the table of messages shows.
  EXPECT_TRUE(r->printers[0].work_spaces.empty());
  EXPECT_EQ(r->printers[1].ip, "10.0.0.9");
  // The empty string is kept as an element of its own, not dropped.
  EXPECT_EQ(r->printers[1].work_spaces, (std::vector<std::string>{"ws1", ""}));
  EXPECT_TRUE(r->printers[2].work_spaces.empty());  // defaulted list left off the array form
}

// How a number is written decides its kind. A real field takes the integer 3 as 3.0, but an
// integer field refuses 2.0 even though its value is whole.
TEST(Reader, NumberKinds) {
  auto ok = json::from_text<Line>(R"({"itemId":"a","basePrice":3,"quantity":-2147483648})");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->base_price, 3.0);
  // The lowest i32 is still accepted; one below it is refused in the table of messages.
  EXPECT_EQ(ok->quantity, INT32_MIN);
  EXPECT_EQ(error_of<Line>(R"({"itemId":"a","basePrice":3,"quantity":2.0})"),
            "invalid type: floating point `2.0`, expected i32 at line 1 column 42");
  // The message shows the value read, not the text: 1e2 is reported as 100.0. The column still
  // counts the source, whose three characters end at 42.
  EXPECT_EQ(error_of<Line>(R"({"itemId":"a","basePrice":3,"quantity":1e2})"),
            "invalid type: floating point `100.0`, expected i32 at line 1 column 42");
  EXPECT_EQ(error_of<Line>(R"({"itemId":1,"basePrice":3,"quantity":1})"),
            "invalid type: integer `1`, expected a string at line 1 column 11");
  // Digits in a string are not converted to a number, and the null below is not taken as zero.
  EXPECT_EQ(error_of<Line>(R"({"itemId":"a","basePrice":"3","quantity":1})"),
            "invalid type: string \"3\", expected f64 at line 1 column 29");
  EXPECT_EQ(error_of<Line>(R"({"itemId":"a","basePrice":null,"quantity":1})"),
            "invalid type: null, expected f64 at line 1 column 30");
  auto precise = json::from_text<Line>(
      R"({"itemId":"a","basePrice":0.1000000000000000055511151231257827,"quantity":0})");
  ASSERT_TRUE(precise.ok());
  // The long decimal spells out the double nearest to 0.1. The comparison is exact, so a reader
  // that rounds carelessly over many digits would fail here.
  EXPECT_EQ(precise->base_price, 0.1);
  auto big =
      json::from_text<Line>(R"({"itemId":"a","basePrice":123456789012345678901234,"quantity":0})");
  ASSERT_TRUE(big.ok());
  // With 24 digits the number is past 64 bits, so it is read as a real. A real field accepts that,
  // where an integer field reports a wrong type.
  EXPECT_EQ(big->base_price, 123456789012345678901234.0);
}

// Unsigned fields name their own width in the message. A negative integer counts as an invalid
// value for them, not as a wrong type, while 5.5 is a wrong type.
TEST(Reader, UnsignedWidthsAndStringEscapesInMessages) {
  // 65535 is the largest value that fits in 16 bits, so this is the first one refused.
  EXPECT_EQ(error_of<Request>(R"({"ticket_data":[],"connection_type":"usb","vendor_id":65536})"),
            "invalid value: integer `65536`, expected u16 at line 1 column 59");
  EXPECT_EQ(error_of<Request>(R"({"ticket_data":[],"connection_type":"usb","vendor_id":-1})"),
            "invalid value: integer `-1`, expected u16 at line 1 column 56");
  EXPECT_EQ(error_of<Request>(R"({"ticket_data":[],"connection_type":"x","max_length":-5})"),
            "invalid value: integer `-5`, expected usize at line 1 column 55");
  EXPECT_EQ(error_of<Request>(R"({"ticket_data":[],"connection_type":"x","max_length":5.5})"),
            "invalid type: floating point `5.5`, expected usize at line 1 column 56");
  EXPECT_EQ(error_of<Request>(R"({"connection_type":"usb"})"),
            "missing field `ticket_data` at line 1 column 25");
  // Two values are too few even though the last two fields accept null: in the array form they
  // must be written out, as in the accepted text at the end of this test. The defaulted list of a
  // printer can be left off instead.
  EXPECT_EQ(error_of<Request>(R"([[],"network"])"),
            "invalid length 2, expected struct PrintRequest with 4 elements at line 1 column 14");
  // The string is unescaped when read and escaped again for the message. The column counts the
  // source: the twelve characters include both quotes and each backslash.
  EXPECT_EQ(
      error_of<Request>(R"("a\"b\\c\nd")"),
      "invalid type: string \"a\\\"b\\\\c\\nd\", expected struct PrintRequest at line 1 column 12");
  // A repeated key is refused even when both values are equal. The position is the end of the
  // second key, before its value is read.
  EXPECT_EQ(error_of<Request>(R"({"ticket_data":[],"connection_type":"x","connection_type":"x"})"),
            "duplicate field `connection_type` at line 1 column 57");
  auto ok = json::from_text<Request>(R"([[],"network",null,null])");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->connection_type, "network");
}

// Wraps `inner` in `depth` arrays: nested(2, "1") gives [[1]]. With an empty `inner` the innermost
// array is empty, which is still valid JSON.
std::string nested(int depth, const char* inner) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += '[';
  s += inner;
  for (int i = 0; i < depth; ++i) s += ']';
  return s;
}

TEST(Reader, RecursionLimit) {
  // 127 levels read; the 128th bracket is refused where it stands.
  EXPECT_TRUE(json::parse(nested(127, "1")).ok());
  // The brackets are the only text before the number, so the column of the refused one equals its
  // depth.
  auto deep = json::parse(nested(128, "1"));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");
  // The record's own bracket is the first level, skipped members count too, and a hostile
  // nesting far deeper never reaches the stack.
  std::string body = R"({"x":)" + nested(127, "1") + R"(,"printers":[]})";
  // The same 127 arrays that pass alone fail here. The record's brace takes level 1, so the 127th
  // bracket is level 128; it stands after the five characters {"x": and so at column 132.
  EXPECT_EQ(error_of<PrinterList>(body), "recursion limit exceeded at line 1 column 132");
  std::string hostile = R"({"x":)" + nested(1000000, "") + "}";
  // The position is the same as with 127 arrays, which shows that reading stops at the first
  // bracket past the limit and does not go on to the end.
  EXPECT_EQ(error_of<PrinterList>(hostile), "recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(json::parse(nested(1000000, "")).error().message(),
            "recursion limit exceeded at line 1 column 128");
}

// The generic value is more lenient than the records: a repeated key replaces the earlier one
// instead of being an error. The written form still decides the kind, so 1 is unsigned and 1.0 is
// a real.
TEST(Reader, GenericValueKeepsKindsAndOrder) {
  auto v = json::parse(R"( {"b":1,"a":-1,"c":1.0,"d":"\u00e9\ud83d\ude00","a":2} )");
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE((*v)["b"].is_number_unsigned());
  EXPECT_TRUE((*v)["a"].is_number_unsigned());  // the last of a repeated key wins
  // The kind is replaced along with the value. The first `a` was -1, which could not have been
  // unsigned.
  EXPECT_EQ((*v)["a"].get<uint64_t>(), 2u);
  EXPECT_TRUE((*v)["c"].is_number_float());
  EXPECT_EQ((*v)["d"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
  auto neg = json::parse("-5");
  EXPECT_TRUE(neg->is_number_integer());
  // The byte FF cannot occur in UTF-8. It stands at column 2, but the error says 3, the closing
  // quote, so the bytes are judged once the whole string has been read.
  EXPECT_EQ(json::parse("\"\xff\"").error().message(),
            "invalid unicode code point at line 1 column 3");
}

}  // namespace
}  // namespace tav::test
