// The writer: real numbers, escapes, key order of generic objects, absent optional values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/number_format.h"
#include "json/record.h"
#include "records.h"

namespace tav::test {
namespace {

// The cases sit on both sides of each switch to exponent form: 1e15 is written out in full and
// 1e16 is not, 0.00001 is written out and 0.000001 becomes 1e-6. A whole number in plain form
// keeps .0, which marks it as real. Infinity and NaN have no JSON form and become null.
TEST(Writer, RealNumbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {10, "10.0"},
      {1500, "1500.0"},
      {0.1, "0.1"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1234567.5, "1234567.5"},
      {0.000001, "1e-6"},
      {0.00001, "0.00001"},
      {0.001234, "0.001234"},
      {1.5e-7, "1.5e-7"},
      {12.34, "12.34"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {1e300, "1e300"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_f64(c.value), c.text) << c.value;
}

TEST(Writer, StringsEscapeOnlyQuoteBackslashAndControls) {
  json::Writer w;
  static const char kText[] = "\"\\/\b\t\n\f\r\x01\x1f\x7f \xC3\xA9 \xE2\x80\xA8";
  // The length leaves out the array's terminating NUL, which would otherwise be part of the
  // string. DEL, the slash and the UTF-8 sequences must come through unchanged.
  w.string(std::string_view(kText, sizeof kText - 1));
  EXPECT_EQ(w.take(), "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9 \xE2\x80\xA8\"");
}

// Keys are sorted by byte at each level, so Z (0x5A) precedes z (0x7A), and é, which starts with
// 0xC3, comes last. 3.0 stays real and 2 stays an integer.
TEST(Writer, GenericObjectsInByteOrderAndNumbersKeepTheirKind) {
  auto v = json::parse(R"({"type":"order","b":{"z":1,"Z":2,"é":3},"a":[3.0,2,-1,1e16]})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::write(*v), R"({"a":[3.0,2,-1,1e16],"b":{"Z":2,"z":1,"é":3},"type":"order"})");
}

TEST(Writer, RecordsInDeclaredOrderWithAbsentPolicy) {
  Line skip{"x", 3, 2, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_text(skip), R"({"itemId":"x","basePrice":3.0,"quantity":2})");
  skip.menu_id = "m";
  skip.combined = true;
  EXPECT_EQ(json::to_text(skip),
            R"({"itemId":"x","basePrice":3.0,"quantity":2,"menuId":"m","combined":true})");
  Printer nulls{"p", "n", std::nullopt, 5, std::nullopt, "usb", false, {"a"}};
  EXPECT_EQ(json::to_text(nulls),
            R"({"id":"p","name":"n","ip":null,"vendorId":5,"productId":null,"printerType":"usb",)"
            R"("disabled":false,"workSpaces":["a"]})");
}

// Equality holds byte for byte because the input already has the declared key order and the
// shortest digits that give the same double. The two optional keys are missing on input and stay
// missing.
TEST(Writer, ReadThenWriteRoundTrips) {
  const char* text = R"({"itemId":"a\"b","basePrice":0.30000000000000004,"quantity":-7})";
  auto r = json::from_text<Line>(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::to_text(*r), text);
}

}  // namespace
}  // namespace tav::test
