// The request and reply records of the local HTTP API and the connection kind they name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "printing/ticket_model.h"

namespace tav::server {

// Holds the data of the local API's requests and replies as plain structs, and describes each
// struct to the JSON engine through a Record specialisation that pairs JSON names with member
// pointers. A request carries its connection as free text, which connection_kind turns into a
// ConnectionKind or nothing. A struct and its Record have to change together: a member left out of
// the `fields` tuple is not described to the engine, though the code still compiles.
struct PrintRequest {
  std::vector<printing::TicketElement> ticket_data;
  // Kept as plain text, so an unknown word such as "serial" fits in the record and is only turned
  // down when connection_kind returns nullopt.
  std::string connection_type;
  std::optional<std::string> ip_address;
  // Optional keeps an absent id apart from a given 0; the type limits ids to 0 to 65535.
  std::optional<uint16_t> vendor_id;
  std::optional<uint16_t> product_id;
  std::optional<uint64_t> max_length;
};

// Repeats PrintRequest's connection members under the same JSON names. No base is shared, so a
// change to how a connection is described has to be made in both structs and both Records.
struct DrawerRequest {
  std::string connection_type;
  std::optional<std::string> ip_address;
  std::optional<uint16_t> vendor_id;
  std::optional<uint16_t> product_id;
};

// There is no value for an unknown kind; connection_kind expresses that as an empty optional,
// which callers must test before using the result.
enum class ConnectionKind { Network, Usb };

// `connection_type` lower-cased with the full Unicode mapping and compared exactly, so
// "NETWORK" and the Kelvin-sign spelling name a kind while " usb" does not.
std::optional<ConnectionKind> connection_kind(std::string_view connection_type);

struct StatusReply {
  std::string status;
};

// The vendor and product ids are strings here but numbers in the two request records, so the two
// forms are not interchangeable. The zero defaults only mean that nothing has been filled in yet.
struct UsbDeviceInfo {
  uint8_t bus_number = 0;
  uint8_t device_address = 0;
  std::string vendor_id;
  std::string product_id;
  std::string manufacturer;
  std::string product;
  std::string serial_number;
};

// Wraps the list in an object under "printers"; having no devices is an empty list, not a missing
// member.
struct PrinterListReply {
  std::vector<UsbDeviceInfo> printers;
};

struct AppInfo {
  std::string version;
  std::string product_name;
};

}  // namespace tav::server

namespace tav::json {
// Must be visible wherever PrintRequest is read or written as JSON, since a specialisation has to
// be declared before its first use; that is why it sits in the header with the struct.
template <>
struct Record<server::PrintRequest> {
  static constexpr std::string_view expecting = "struct PrintRequest";
  static constexpr auto fields =
      std::make_tuple(field("ticket_data", &server::PrintRequest::ticket_data),
                      field("connection_type", &server::PrintRequest::connection_type),
                      field("ip_address", &server::PrintRequest::ip_address),
                      field("vendor_id", &server::PrintRequest::vendor_id),
                      field("product_id", &server::PrintRequest::product_id),
                      field("max_length", &server::PrintRequest::max_length));
};
// The shared names are listed again because a member pointer belongs to its class:
// &PrintRequest::ip_address cannot be applied to a DrawerRequest.
template <>
struct Record<server::DrawerRequest> {
  static constexpr std::string_view expecting = "struct DrawerRequest";
  static constexpr auto fields =
      std::make_tuple(field("connection_type", &server::DrawerRequest::connection_type),
                      field("ip_address", &server::DrawerRequest::ip_address),
                      field("vendor_id", &server::DrawerRequest::vendor_id),
                      field("product_id", &server::DrawerRequest::product_id));
};
template <>
struct Record<server::StatusReply> {
  static constexpr std::string_view expecting = "struct StatusReply";
  static constexpr auto fields = std::make_tuple(field("status", &server::StatusReply::status));
};
// Also serves PrinterListReply, whose list elements are of this type.
template <>
struct Record<server::UsbDeviceInfo> {
  static constexpr std::string_view expecting = "struct UsbDeviceInfo";
  static constexpr auto fields =
      std::make_tuple(field("bus_number", &server::UsbDeviceInfo::bus_number),
                      field("device_address", &server::UsbDeviceInfo::device_address),
                      field("vendor_id", &server::UsbDeviceInfo::vendor_id),
                      field("product_id", &server::UsbDeviceInfo::product_id),
                      field("manufacturer", &server::UsbDeviceInfo::manufacturer),
                      field("product", &server::UsbDeviceInfo::product),
                      field("serial_number", &server::UsbDeviceInfo::serial_number));
};
template <>
struct Record<server::PrinterListReply> {
  static constexpr std::string_view expecting = "struct PrinterListReply";
  static constexpr auto fields =
      std::make_tuple(field("printers", &server::PrinterListReply::printers));
};
// The names here are the JSON member names clients see, so renaming the C++ member alone leaves
// the reply's format unchanged.
template <>
struct Record<server::AppInfo> {
  static constexpr std::string_view expecting = "struct AppInfo";
  static constexpr auto fields =
      std::make_tuple(field("version", &server::AppInfo::version),
                      field("product_name", &server::AppInfo::product_name));
};
}  // namespace tav::json
