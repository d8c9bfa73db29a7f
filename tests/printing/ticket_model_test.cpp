// Reading ticket elements and order lines: accepted forms and every error text.
#include "printing/ticket_model.h"

#include <gtest/gtest.h>

namespace tav::printing {
namespace {

// The reader's message without its position suffix.
std::string error_of(const std::string& json) {
  auto r = read_ticket(json);
  // Accepted input yields a marker that equals none of the expected messages, so a wrongly
  // accepted case shows up as an ordinary mismatch.
  if (r.ok()) return "<ok>";
  std::string m = r.error().message();
  // Without a suffix, find gives npos and substr keeps the whole message.
  return m.substr(0, m.find(" at line "));
}

TEST(TicketModel, ErrorTexts) {
  // Part of the error text, so the order of the names matters as well as the names.
  const std::string kTags =
      "expected one of `newLine`, `image`, `heading1`, `heading2`, `text`, `listOrders`, `qrCode`";
  // Numbers fail in two ways. 4294967296 is 2^32, still an integer, so it is an invalid value for
  // u32; 18446744073709551616 is 2^64, beyond any 64-bit integer, so it is read as floating point
  // and becomes an invalid type. 1e2 is floating point too, although it is whole. In the array
  // form, lengths leave out the tag: ["text","a"] has length 1. The last row puts an escaped quote
  // and backslash before the faulty element, so the error is reached only if the string's end is
  // found correctly.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([5])", "invalid type: integer `5`, expected internally tagged enum TicketElement"},
      {R"(["text"])",
       "invalid type: string \"text\", expected internally tagged enum TicketElement"},
      {R"([null])", "invalid type: null, expected internally tagged enum TicketElement"},
      {R"([{"type":5}])", "invalid type: integer `5`, expected variant identifier"},
      {R"([{"type":"Text","text":"a"}])", "unknown variant `Text`, " + kTags},
      {R"([{"text":"a"}])", "missing field `type`"},
      {R"([{"type":"text","type":"text","text":"a"}])", "duplicate field `type`"},
      {R"([{"type":"text"}])", "missing field `text`"},
      {R"([{"type":"text","text":null}])", "invalid type: null, expected a string"},
      {R"([{"type":"text","text":"a","text":"b"}])", "duplicate field `text`"},
      {R"([{"type":"text","text":"a","format":"bold"}])",
       "invalid type: string \"bold\", expected a sequence"},
      {R"([{"type":"text","text":"a","format":[true]}])",
       "invalid type: boolean `true`, expected a string"},
      {R"([{"type":"qrCode","content":"x","size":256}])",
       "invalid value: integer `256`, expected u8"},
      {R"([{"type":"qrCode","content":"x","size":4.0}])",
       "invalid type: floating point `4.0`, expected u8"},
      {R"([{"type":"qrCode","content":"x","size":1e2}])",
       "invalid type: floating point `100.0`, expected u8"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":18446744073709551616,"price":1,"total":1,"description":[]}]}])",
       "invalid type: floating point `1.8446744073709552e19`, expected u32"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":4294967296,"price":1,"total":1,"description":[]}]}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"type":"qrCode","content":"x","size":-1}])",
       "invalid value: integer `-1`, expected u8"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":-1,"price":1,"total":1,"description":[]}]}])",
       "invalid value: integer `-1`, expected u32"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":1.5,"price":1,"total":1,"description":[]}]}])",
       "invalid type: floating point `1.5`, expected u32"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":1,"total":1}]}])",
       "missing field `price`"},
      {R"([{"type":"listOrders","orders":[5]}])",
       "invalid type: integer `5`, expected struct Order"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":1,"price":"1","total":1,"description":[]}]}])",
       "invalid type: string \"1\", expected f64"},
      {R"([{"type":"listOrders","orders":[["a",1,1,1]]}])",
       "invalid length 4, expected struct Order with 5 elements"},
      {R"([{"type":"listOrders","orders":[["a",1,1,1,[],2]]}])",
       "invalid length 6, expected 5 elements in sequence"},
      {R"([[]])", "missing field `type`"},
      {R"([["text","a"]])",
       "invalid length 1, expected struct variant TicketElement::Text with 2 elements"},
      {R"([["text","a",null,1]])", "invalid length 3, expected 2 elements in sequence"},
      {R"([["listOrders"]])",
       "invalid length 0, expected struct variant TicketElement::ListOrders with 1 element"},
      {R"([["listOrders",[],1]])", "invalid length 2, expected 1 element in sequence"},
      {R"([["newLine",1]])", "invalid length 1, expected 0 elements in sequence"},
      {R"([{"type":"text","text":"a\"\\"},{"type":"heading1","text":1}])",
       "invalid type: integer `1`, expected a string"},
  };
  // The input is printed on a mismatch, since several rows share the same message.
  for (const auto& [json, message] : cases) EXPECT_EQ(error_of(json), message) << json;
}

TEST(TicketModel, ErrorsCarryThePosition) {
  // A field error is found once the element was read; the list around it has been closed by
  // the time the position is taken.
  auto r = read_ticket("[\n  {\"type\":\"text\"}\n]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "missing field `text` at line 3 column 1");
  // An unknown tag is reported on the element's own line. The column is left open here.
  auto tag = read_ticket("[\n  {\"type\":\"Texto\"}]");
  ASSERT_FALSE(tag.ok());
  EXPECT_NE(tag.error().message().find(" at line 2 column "), std::string::npos);
}

TEST(TicketModel, AcceptedForms) {
  // Covers the tolerated variations: a tag after the other fields, unknown keys, null or absent
  // optional fields, and elements written as arrays with the tag first. Indexes below follow this
  // order, so a new element belongs at the end.
  auto r = read_ticket(R"([
    {"type":"newLine","text":""},
    {"text":"T","format":["bold"],"type":"heading1"},
    {"type":"text","text":"a","format":null,"extra":{"x":[1,2]}},
    {"type":"image"},
    {"type":"qrCode","content":"q","size":0},
    {"type":"qrCode","content":"q"},
    {"type":"listOrders","orders":[]},
    {"type":"listOrders","orders":[{"text":"C","quantity":4294967295,"price":3,"total":1e2,
      "description":["d"],"isSubItem":true,"isCombinedMenuHeader":false}]},
    ["text","b",null],
    ["heading2","c",["center"]]
  ])");
  // Has to stop the test on failure, because the result is dereferenced next.
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Refers into `r`, which must outlive it.
  const auto& t = *r;
  // Guards the indexing below; with fewer elements the test stops here.
  ASSERT_EQ(t.size(), 10u);
  EXPECT_TRUE(std::holds_alternative<NewLine>(t[0].value));
  EXPECT_EQ(std::get<Heading1>(t[1].value).format, std::vector<std::string>{"bold"});
  // An explicit null reads the same as a missing format.
  EXPECT_EQ(std::get<Text>(t[2].value).format, std::nullopt);
  EXPECT_FALSE(std::get<Image>(t[3].value).url);
  EXPECT_FALSE(std::get<Image>(t[3].value).base64_data);
  // A size of zero is kept as a value and stays distinct from the absent size in the next element.
  EXPECT_EQ(std::get<QrCode>(t[4].value).size, std::optional<uint8_t>(0));
  EXPECT_EQ(std::get<QrCode>(t[5].value).size, std::nullopt);
  EXPECT_TRUE(std::get<ListOrders>(t[6].value).orders.empty());
  const Order& o = std::get<ListOrders>(t[7].value).orders.at(0);
  // The largest u32; one more is rejected in ErrorTexts.
  EXPECT_EQ(o.quantity, 4294967295u);
  EXPECT_EQ(o.price, 3.0);
  // The total is a floating-point field, so 1e2 is fine here although the u8 size refuses it. An
  // integer such as the price 3 is accepted as well.
  EXPECT_EQ(o.total, 100.0);
  EXPECT_EQ(o.description, std::vector<std::string>{"d"});
  // The array form fills fields by position after the tag, with null standing for no format.
  EXPECT_EQ(std::get<Text>(t[8].value).text, "b");
  EXPECT_EQ(std::get<Heading2>(t[9].value).format, std::vector<std::string>{"center"});
}

}  // namespace
}  // namespace tav::printing
