// Reading the print and drawer requests, the connection kind, and the reply texts.
#include "server/api_records.h"

#include <gtest/gtest.h>

namespace tav::server {
namespace {

// One request body and the outcome expected for it; `name` labels the row in failure output.
struct ReadCase {
  std::string name;
  std::string body;
  std::string error;  // empty: reads
};

TEST(PrintRequestReader, AcceptsAndRejects) {
  // Columns count from 1 and show where reading stopped. A missing field is noticed at the closing
  // brace: column 25 is the end of the 25-character body. A bad number is reported at its last
  // digit, so 65536 ends at column 59 and -1 at 56. A duplicate is reported at the end of the
  // repeated key, before its value, even if the first value was null. A surplus array element
  // gives "trailing characters", not the length error that a short array gives.
  const std::vector<ReadCase> cases = {
      {"usb ids",
       R"({"ticket_data":[],"connection_type":"USB","vendor_id":1208,"product_id":3605})", ""},
      {"max id", R"({"ticket_data":[],"connection_type":"usb","vendor_id":65535})", ""},
      {"extra key", R"({"printer_name":"x","ticket_data":[],"connection_type":"usb"})", ""},
      {"array form", R"([[],"network",null,null,null,null])", ""},
      {"only connection_type", R"({"connection_type":"usb"})",
       "missing field `ticket_data` at line 1 column 25"},
      {"empty object", "{}", "missing field `ticket_data` at line 1 column 2"},
      {"id too big", R"({"ticket_data":[],"connection_type":"usb","vendor_id":65536})",
       "invalid value: integer `65536`, expected u16 at line 1 column 59"},
      {"negative id", R"({"ticket_data":[],"connection_type":"usb","vendor_id":-1})",
       "invalid value: integer `-1`, expected u16 at line 1 column 56"},
      {"fractional id", R"({"ticket_data":[],"connection_type":"usb","vendor_id":1208.0})",
       "invalid type: floating point `1208.0`, expected u16 at line 1 column 60"},
      {"digits as text", R"({"ticket_data":[],"connection_type":"usb","vendor_id":"1208"})",
       "invalid type: string \"1208\", expected u16 at line 1 column 60"},
      {"negative width", R"({"ticket_data":[],"connection_type":"usb","max_length":-3})",
       "invalid value: integer `-3`, expected usize at line 1 column 57"},
      {"duplicate", R"({"ticket_data":[],"connection_type":"usb","connection_type":"usb"})",
       "duplicate field `connection_type` at line 1 column 59"},
      {"duplicate after null",
       R"({"ticket_data":[],"connection_type":"usb","ip_address":null,"ip_address":null})",
       "duplicate field `ip_address` at line 1 column 72"},
      {"null connection_type", R"({"ticket_data":[],"connection_type":null})",
       "invalid type: null, expected a string at line 1 column 40"},
      {"null ticket", R"({"ticket_data":null,"connection_type":"usb"})",
       "invalid type: null, expected a sequence at line 1 column 19"},
      {"short array", R"([[],"network"])",
       "invalid length 2, expected struct PrintRequest with 6 elements at line 1 column 14"},
      {"long array", R"([[],"network",null,null,null,null,1])",
       "trailing characters at line 1 column 35"},
      {"string", R"("network")",
       "invalid type: string \"network\", expected struct PrintRequest at line 1 column 9"},
      {"second object", R"({"ticket_data":[],"connection_type":"usb"} {})",
       "trailing characters at line 1 column 44"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::from_text<PrintRequest>(c.body);
    // An empty `error` means success is expected, so a row that should fail must never leave it
    // empty.
    if (c.error.empty()) {
      // The streamed error() is evaluated only when the check fails, so it is not called on a
      // successful result.
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(PrintRequestReader, OptionalValues) {
  auto a = json::from_text<PrintRequest>(
      R"({"ticket_data":[],"connection_type":"USB","vendor_id":1208,"product_id":3605})");
  ASSERT_TRUE(a.ok());
  // Optional ids compare directly with a number; an absent id would compare unequal instead of
  // failing on access.
  EXPECT_EQ(a->vendor_id, 1208);
  EXPECT_EQ(a->product_id, 3605);
  EXPECT_FALSE(a->ip_address);
  EXPECT_FALSE(a->max_length);
  // The reader accepts any text as connection_type and this separate step interprets it, so an
  // unknown kind is not a reading error.
  EXPECT_EQ(connection_kind(a->connection_type), ConnectionKind::Usb);
  auto b = json::from_text<PrintRequest>(
      R"({"ticket_data":[],"connection_type":"network","ip_address":"","max_length":18446744073709551615})");
  ASSERT_TRUE(b.ok());
  // An empty address counts as present, so callers cannot take presence to mean that it is usable.
  EXPECT_EQ(b->ip_address, "");
  // 2^64 - 1, the largest value that a 64-bit usize holds.
  EXPECT_EQ(b->max_length, 18446744073709551615ull);
}

TEST(DrawerRequestReader, AcceptsAndRejects) {
  // Zero is an ordinary id here and not a sign of absence.
  EXPECT_TRUE(json::from_text<DrawerRequest>(R"({"connection_type":"usb","vendor_id":0})").ok());
  // The array form needs all four places, with null for each absent value; the next case shows
  // that they cannot be left off.
  EXPECT_TRUE(json::from_text<DrawerRequest>(R"(["network",null,null,null])").ok());
  auto short_array = json::from_text<DrawerRequest>(R"(["network"])");
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().message(),
            "invalid length 1, expected struct DrawerRequest with 4 elements at line 1 column 11");
  auto number = json::from_text<DrawerRequest>("3");
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().message(),
            "invalid type: integer `3`, expected struct DrawerRequest at line 1 column 1");
}

TEST(ConnectionKind, UnicodeLowerCaseOnly) {
  // U+212A is the Kelvin sign, whose Unicode lower case is a plain k, so that row matches;
  // lowering ASCII letters alone would miss it. Spaces are not trimmed, so " usb" and "usb " are
  // unknown kinds.
  const std::vector<std::pair<std::string, std::optional<ConnectionKind>>> cases = {
      {"network", ConnectionKind::Network},
      {"NETWORK", ConnectionKind::Network},
      {"Network", ConnectionKind::Network},
      {"networ\u212A", ConnectionKind::Network},
      {"USB", ConnectionKind::Usb},
      {"usb", ConnectionKind::Usb},
      {" usb", std::nullopt},
      {"usb ", std::nullopt},
      {"serial", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, kind] : cases) EXPECT_EQ(connection_kind(text), kind) << text;
}

TEST(ReplyWriters, CompactTexts) {
  // The comparison is on exact text, so key order and the absence of spaces are part of the
  // expectation.
  EXPECT_EQ(json::to_text(StatusReply{"Printed successfully"}),
            R"({"status":"Printed successfully"})");
  EXPECT_EQ(json::to_text(StatusReply{"a\"b\nc é\x01"}), "{\"status\":\"a\\\"b\\nc é\\u0001\"}");
  EXPECT_EQ(json::to_text(AppInfo{"1.0.1", "Tavolerina Admin T"}),
            R"({"version":"1.0.1","product_name":"Tavolerina Admin T"})");
  // Without printers the key is still written, with an empty array and not null.
  EXPECT_EQ(json::to_text(PrinterListReply{}), R"({"printers":[]})");
  EXPECT_EQ(
      json::to_text(PrinterListReply{{{1, 4, "1234", "5678", "M", "P", "S"}}}),
      R"({"printers":[{"bus_number":1,"device_address":4,"vendor_id":"1234","product_id":"5678","manufacturer":"M","product":"P","serial_number":"S"}]})");
}

}  // namespace
}  // namespace tav::server
