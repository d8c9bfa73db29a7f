// Ticket elements: the tagged reader, its positional form and every message of its table.
#include <gtest/gtest.h>

#include "printing/ticket_model.h"

namespace tav::printing {
namespace {

// Turns either result into text, so that a case which is wrongly accepted shows up as a mismatch
// against <ok> and error() is not called on a success.
std::string error_of(std::string_view text) {
  auto r = read_ticket(text);
  return r.ok() ? std::string("<ok>") : r.error().message();
}

// Columns are part of the contract and depend on when the fault is found. A fault in the tag is
// reported where it is read: the second type key ends at column 22. A fault in the other fields of
// a keyed element is reported after the whole element: a lone text element closes at column 16,
// yet its missing field is placed at 17, the list's closing bracket, or at 19 when a space, a
// comma and a space follow.
TEST(TicketReader, Messages) {
  // Positional lengths leave out the tag, so ["text","a"] has length 1 where 2 are expected. Too
  // few values name the struct or variant; too many give just the expected count. Numbers make a
  // similar distinction: 256 for a u8 is an invalid value, since the limit is 255, while 4.0 is an
  // invalid type. When an order lacks both price and description, price is the one named.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"([5])",
       "invalid type: integer `5`, expected internally tagged enum TicketElement at line 1 column "
       "2"},
      {R"([null])",
       "invalid type: null, expected internally tagged enum TicketElement at line 1 column 5"},
      {R"([{"type":1}])",
       "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"([{"type":"Text","text":"a"}])",
       "unknown variant `Text`, expected one of `newLine`, `image`, `heading1`, `heading2`, "
       "`text`, `listOrders`, `qrCode` at line 1 column 15"},
      {R"([{"type":"text","type":"text"}])", "duplicate field `type` at line 1 column 22"},
      {R"([{"text":"a"}])", "missing field `type` at line 1 column 13"},
      {R"([[]])", "missing field `type` at line 1 column 3"},
      {R"([{"type":"text"}])", "missing field `text` at line 1 column 17"},
      {R"([{"type":"text"} , {"type":"newLine"}])", "missing field `text` at line 1 column 19"},
      {R"([{"type":"text","text":null}])",
       "invalid type: null, expected a string at line 1 column 29"},
      {R"([{"type":"text","text":"a","format":"bold"}])",
       "invalid type: string \"bold\", expected a sequence at line 1 column 44"},
      {R"([{"type":"text","text":"a","text":"b"}])", "duplicate field `text` at line 1 column 39"},
      {R"([{"type":"qrCode","content":"x","size":256}])",
       "invalid value: integer `256`, expected u8 at line 1 column 44"},
      {R"([{"type":"qrCode","content":"x","size":4.0}])",
       "invalid type: floating point `4.0`, expected u8 at line 1 column 44"},
      {R"([{"type":"listOrders","orders":[5]}])",
       "invalid type: integer `5`, expected struct Order at line 1 column 36"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":-1,"price":1,"total":1,"description":[]}]}])",
       "invalid value: integer `-1`, expected u32 at line 1 column 98"},
      {R"([{"type":"listOrders","orders":[{"text":"a","quantity":1,"total":1}]}])",
       "missing field `price` at line 1 column 70"},
      {R"([{"type":"listOrders","orders":[["a",1,1,1]]}])",
       "invalid length 4, expected struct Order with 5 elements at line 1 column 46"},
      {R"([{"type":"listOrders","orders":[["a",1,1,1,[],6]]}])",
       "invalid length 6, expected 5 elements in sequence at line 1 column 51"},
      {R"([["text","a"]])",
       "invalid length 1, expected struct variant TicketElement::Text with 2 elements at line 1 "
       "column 14"},
      {R"([["listOrders"]])",
       "invalid length 0, expected struct variant TicketElement::ListOrders with 1 element at line "
       "1 column 16"},
      {R"([["listOrders",[],1]])",
       "invalid length 2, expected 1 element in sequence at line 1 column 21"},
      {R"([["text","a",null,1]])",
       "invalid length 3, expected 2 elements in sequence at line 1 column 21"},
      {R"([["newLine",1]])",
       "invalid length 1, expected 0 elements in sequence at line 1 column 15"},
      {R"({"type":"text"})", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

// Covers what the reader tolerates: an unknown key beside newLine, the type key coming last, null
// or no key at all for an optional field, and an integer where a double is stored. The positional
// form is stricter about length, so its optional values are spelled out as null.
TEST(TicketReader, AcceptedElements) {
  auto r = read_ticket(
      R"([{"type":"newLine","text":""},{"text":"T","format":["bold","left"],"type":"heading1"},)"
      R"({"type":"text","text":"a","format":null},{"type":"image"},)"
      R"({"type":"qrCode","content":"q","size":0},{"type":"listOrders","orders":[)"
      R"({"text":"Caña","quantity":2,"price":3,"total":6.5,"description":["x"],"isSubItem":true}]},)"
      R"(["text","b",null],["newLine"],["qrCode","c",null]])");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& e = *r;
  // Stops the test on a wrong count, because the lines below index up to e[8]. Six keyed elements
  // and three positional ones make nine.
  ASSERT_EQ(e.size(), 9u);
  EXPECT_TRUE(std::holds_alternative<NewLine>(e[0].value));
  // std::get throws when another alternative is held, so this also checks that the tag chose the
  // right type.
  const auto& h = std::get<Heading1>(e[1].value);
  EXPECT_EQ(h.text, "T");
  EXPECT_EQ(h.format, (std::vector<std::string>{"bold", "left"}));
  EXPECT_FALSE(std::get<Text>(e[2].value).format.has_value());
  EXPECT_FALSE(std::get<Image>(e[3].value).url.has_value());
  // Comparing with an optional that holds 0 tells a size of zero apart from an absent one.
  EXPECT_EQ(std::get<QrCode>(e[4].value).size, std::optional<uint8_t>(0));
  const auto& o = std::get<ListOrders>(e[5].value).orders.at(0);
  EXPECT_EQ(o.text, "Caña");
  EXPECT_EQ(o.price, 3.0);
  EXPECT_EQ(o.quantity, 2u);
  EXPECT_EQ(std::get<Text>(e[6].value).text, "b");
  EXPECT_FALSE(std::get<QrCode>(e[8].value).size.has_value());
}

}  // namespace
}  // namespace tav::printing
