// The ticket model: ticket elements and order lines, read strictly from JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"

namespace tav::printing {

// One line of a "listOrders" element.
struct Order {
  std::string text;
  uint32_t quantity = 0;
  double price = 0;
  double total = 0;
  std::vector<std::string> description;
};

struct NewLine {};
struct Image {
  std::optional<std::string> url;
  std::optional<std::string> base64_data;
};
struct Heading1 {
  std::string text;
  std::optional<std::vector<std::string>> format;
};
struct Heading2 {
  std::string text;
  std::optional<std::vector<std::string>> format;
};
struct Text {
  std::string text;
  std::optional<std::vector<std::string>> format;
};
struct ListOrders {
  std::vector<Order> orders;
};
struct QrCode {
  std::string content;
  std::optional<uint8_t> size;  // absent means 4
};

// A JSON object tagged by its member "type" ("newLine", "image", "heading1", "heading2",
// "text", "listOrders", "qrCode"), or the positional array form [tag, fields...].
struct TicketElement {
  std::variant<NewLine, Image, Heading1, Heading2, Text, ListOrders, QrCode> value;
};

// The strict readers, joined to the shared JSON engine (a list of elements reads with
// json::read_value on std::vector<TicketElement>).
bool read_value(json::Reader& r, TicketElement& out);

// Reads a whole text holding one JSON array of elements.
Result<std::vector<TicketElement>> read_ticket(std::string_view text);

}  // namespace tav::printing

namespace tav::json {
template <>
struct Record<printing::Order> {
  static constexpr std::string_view expecting = "struct Order";
  static constexpr auto fields = std::make_tuple(
      field("text", &printing::Order::text), field("quantity", &printing::Order::quantity),
      field("price", &printing::Order::price), field("total", &printing::Order::total),
      field("description", &printing::Order::description));
};
template <>
struct Record<printing::Image> {
  static constexpr std::string_view expecting = "struct variant TicketElement::Image";
  static constexpr auto fields = std::make_tuple(
      field("url", &printing::Image::url), field("base64_data", &printing::Image::base64_data));
};
template <>
struct Record<printing::Heading1> {
  static constexpr std::string_view expecting = "struct variant TicketElement::Heading1";
  static constexpr auto fields = std::make_tuple(field("text", &printing::Heading1::text),
                                                 field("format", &printing::Heading1::format));
};
template <>
struct Record<printing::Heading2> {
  static constexpr std::string_view expecting = "struct variant TicketElement::Heading2";
  static constexpr auto fields = std::make_tuple(field("text", &printing::Heading2::text),
                                                 field("format", &printing::Heading2::format));
};
template <>
struct Record<printing::Text> {
  static constexpr std::string_view expecting = "struct variant TicketElement::Text";
  static constexpr auto fields = std::make_tuple(field("text", &printing::Text::text),
                                                 field("format", &printing::Text::format));
};
template <>
struct Record<printing::ListOrders> {
  static constexpr std::string_view expecting = "struct variant TicketElement::ListOrders";
  static constexpr auto fields = std::make_tuple(field("orders", &printing::ListOrders::orders));
};
template <>
struct Record<printing::QrCode> {
  static constexpr std::string_view expecting = "struct variant TicketElement::QrCode";
  static constexpr auto fields = std::make_tuple(field("content", &printing::QrCode::content),
                                                 field("size", &printing::QrCode::size));
};
}  // namespace tav::json
