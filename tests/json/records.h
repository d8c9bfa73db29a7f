// Small records shaped like the program's own, for exercising the reader engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace tav::test {

// The writer tests fill this aggregate by position in one braced list, so moving or inserting a
// member changes which value each one receives. vendor_id is int32_t here but uint16_t in Request,
// so the two hold different ranges.
struct Printer {
  std::string id;
  std::string name;
  std::optional<std::string> ip;
  std::optional<int32_t> vendor_id;
  std::optional<int32_t> product_id;
  std::string printer_type;
  bool disabled = false;
  std::vector<std::string> work_spaces;
};

struct PrinterList {
  std::vector<Printer> printers;
};

struct Line {
  std::string item_id;
  double base_price = 0;
  int32_t quantity = 0;
  std::optional<std::string> menu_id;
  std::optional<bool> combined;
};

struct Request {
  std::vector<std::string> ticket;
  std::string connection_type;
  std::optional<uint16_t> vendor_id;
  std::optional<uint64_t> max_length;
};

}  // namespace tav::test

namespace tav::json {
// The specialisation has to be declared before the first use that would instantiate Record for
// this type, and in the primary template's own namespace or one enclosing it.
template <>
struct Record<test::Printer> {
  static constexpr std::string_view expecting = "struct AndroidPrinter";
  // The order of this tuple is the order of the keys on output, whatever the order of the struct's
  // members.
  static constexpr auto fields =
      std::make_tuple(field("id", &test::Printer::id), field("name", &test::Printer::name),
                      field("ip", &test::Printer::ip), field("vendorId", &test::Printer::vendor_id),
                      field("productId", &test::Printer::product_id),
                      field("printerType", &test::Printer::printer_type),
                      field("disabled", &test::Printer::disabled),
                      defaulted("workSpaces", &test::Printer::work_spaces));
};
template <>
struct Record<test::PrinterList> {
  static constexpr std::string_view expecting = "struct PrintersData";
  static constexpr auto fields = std::make_tuple(field("printers", &test::PrinterList::printers));
};
template <>
struct Record<test::Line> {
  static constexpr std::string_view expecting = "struct Line";
  static constexpr auto fields = std::make_tuple(
      field("itemId", &test::Line::item_id), field("basePrice", &test::Line::base_price),
      field("quantity", &test::Line::quantity), field("menuId", &test::Line::menu_id),
      field("combined", &test::Line::combined));
  // Empty optionals are left out of the output: a Line with neither menu_id nor combined ends
  // after quantity. Printer sets no such policy, so its empty ip is written as null.
  static constexpr Absent absent = Absent::Skip;
};
template <>
struct Record<test::Request> {
  static constexpr std::string_view expecting = "struct PrintRequest";
  // The key is the text given here and not the member's name: ticket goes under ticket_data.
  static constexpr auto fields =
      std::make_tuple(field("ticket_data", &test::Request::ticket),
                      field("connection_type", &test::Request::connection_type),
                      field("vendor_id", &test::Request::vendor_id),
                      field("max_length", &test::Request::max_length));
};
}  // namespace tav::json
