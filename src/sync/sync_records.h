// The records that sync clients push and confirm, with their strict readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace tav::sync {

// A signed 64-bit integer field ("i64"). The shared reader has no such field kind, so it joins
// through its own read_value, found by argument-dependent lookup.
struct I64 {
  int64_t value = 0;
};
// Takes whole numbers within the signed 64-bit range: 9223372036854775807 is read,
// 9223372036854775808 fails as an invalid value, and 1.5 fails as an invalid type. out is written
// only on success.
bool read_value(json::Reader& r, I64& out);

// Of these fields, address_text joins address, city and zip_code into the text that
// upsert_establishment stores.
struct AndroidAddress {
  std::string address;
  std::string city;
  std::string region;
  std::string country;
  std::string zip_code;
  std::string country_code;
  std::string phone_country_code;
  std::string phone;
  std::string email;
  std::string id;
};

struct AndroidEstablishment {
  std::string id;
  std::string name;
  std::string cif;
  std::optional<AndroidAddress> address;
  // Not stored by upsert_establishment.
  std::optional<std::string> logo;
};

struct AndroidZone {
  std::string id;
  std::string name;
  bool disabled = false;
  int32_t sort_order = 0;
};

struct AndroidTable {
  std::string id;
  std::string name;
  // The external id of the zone. upsert_table does not read it but takes the zone's local id as an
  // argument, so it has to be resolved first, as lookup_zone_id does.
  std::string zone_id;
  std::optional<I64> open_at;
  // upsert_table stores an absent value as 0, so the row does not tell the two apart.
  std::optional<int32_t> pax;
  int32_t pax_on_table = 0;
  bool bill_demanded = false;
  bool disabled = false;
};

struct AndroidMenuItem {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  double price = 0;
  std::optional<std::string> photo;
  std::string status;
  // Bound as the one string it is, unlike work_spaces, which becomes a JSON array first.
  std::optional<std::string> extra_options;
  double vat_rate = 0;
  int32_t sort_order = 0;
  std::vector<std::string> work_spaces;
};

struct AndroidMenuSection {
  std::string id;
  std::string name;
  bool disabled = false;
  int32_t sort_order = 0;
  bool is_for_admins = false;
  // Items carry no section id: the nesting alone names their parent, and upsert_section returns
  // the local id to store them under.
  std::vector<AndroidMenuItem> items;
};

struct AndroidMenu {
  std::string id;
  std::string name;
  bool disabled = false;
  bool is_combined = false;
  // Handed to the statement as an optional, with no fallback to 0 such as a table's pax has.
  std::optional<double> price;
  std::vector<AndroidMenuSection> sections;
};

struct AndroidPrinter {
  std::string id;
  std::string name;
  std::optional<std::string> ip;
  // Both device ids are widened to 64 bits by upsert_printer, and an absent one stays absent.
  std::optional<int32_t> vendor_id;
  std::optional<int32_t> product_id;
  std::string printer_type;
  bool disabled = false;
  std::vector<std::string> work_spaces;
};

// Two shapes of parentage meet here: zones and tables are flat lists joined by the table's
// zone_id, while menus nest their sections and those their items. Zones therefore have to be
// stored before tables, and each menu before its sections.
struct AndroidFullSyncData {
  AndroidEstablishment establishment;
  std::vector<AndroidZone> zones;
  std::vector<AndroidTable> tables;
  std::vector<AndroidMenu> menus;
  std::vector<AndroidPrinter> printers;
};

// Carries no establishment, so the handler has to take the stored one as the parent of these
// printers.
struct PrintersData {
  std::vector<AndroidPrinter> printers;
};

struct ConfirmSyncRequest {
  std::vector<std::string> table_ids;
  // The paid bills that the confirmation deletes.
  std::vector<std::string> register_ids;
};

}  // namespace tav::sync

namespace tav::json {

// Ties JSON keys to members. The key strings are the format that clients send: renaming a member
// is a local change, changing a key breaks the clients. This record's id is keyed "_id", where the
// other records with an id use "id".
template <>
struct Record<sync::AndroidAddress> {
  using T = sync::AndroidAddress;
  static constexpr std::string_view expecting = "struct AndroidAddress";
  static constexpr auto fields = std::make_tuple(
      field("address", &T::address), field("city", &T::city), field("region", &T::region),
      field("country", &T::country), field("zipCode", &T::zip_code),
      field("countryCode", &T::country_code), field("phoneCountryCode", &T::phone_country_code),
      field("phone", &T::phone), field("email", &T::email), field("_id", &T::id));
};

template <>
struct Record<sync::AndroidEstablishment> {
  using T = sync::AndroidEstablishment;
  static constexpr std::string_view expecting = "struct AndroidEstablishment";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("cif", &T::cif),
                      field("address", &T::address), field("logo", &T::logo));
};

template <>
struct Record<sync::AndroidZone> {
  using T = sync::AndroidZone;
  static constexpr std::string_view expecting = "struct AndroidZone";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("disabled", &T::disabled),
                      field("sortOrder", &T::sort_order));
};

template <>
struct Record<sync::AndroidTable> {
  using T = sync::AndroidTable;
  static constexpr std::string_view expecting = "struct AndroidTable";
  // openAt holds an I64, so its number goes through the read_value declared above, with that
  // function's range and type errors.
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("zoneId", &T::zone_id),
      field("openAt", &T::open_at), field("pax", &T::pax), field("paxOnTable", &T::pax_on_table),
      field("billDemanded", &T::bill_demanded), field("disabled", &T::disabled));
};

template <>
struct Record<sync::AndroidMenuItem> {
  using T = sync::AndroidMenuItem;
  static constexpr std::string_view expecting = "struct AndroidMenuItem";
  // workSpaces goes through defaulted, not field. The member itself starts as an empty list, which
  // work_spaces_text writes as "[]".
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("description", &T::description),
      field("price", &T::price), field("photo", &T::photo), field("status", &T::status),
      field("extraOptions", &T::extra_options), field("vatRate", &T::vat_rate),
      field("sortOrder", &T::sort_order), defaulted("workSpaces", &T::work_spaces));
};

template <>
struct Record<sync::AndroidMenuSection> {
  using T = sync::AndroidMenuSection;
  static constexpr std::string_view expecting = "struct AndroidMenuSection";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("disabled", &T::disabled),
                      field("sortOrder", &T::sort_order), field("isForAdmins", &T::is_for_admins),
                      field("items", &T::items));
};

template <>
struct Record<sync::AndroidMenu> {
  using T = sync::AndroidMenu;
  static constexpr std::string_view expecting = "struct AndroidMenu";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("disabled", &T::disabled),
                      field("isCombined", &T::is_combined), field("price", &T::price),
                      field("sections", &T::sections));
};

template <>
struct Record<sync::AndroidPrinter> {
  using T = sync::AndroidPrinter;
  static constexpr std::string_view expecting = "struct AndroidPrinter";
  // As with items, workSpaces is the one key here given through defaulted.
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("ip", &T::ip),
                      field("vendorId", &T::vendor_id), field("productId", &T::product_id),
                      field("printerType", &T::printer_type), field("disabled", &T::disabled),
                      defaulted("workSpaces", &T::work_spaces));
};

// Stands after the records it nests and before read_full_sync: C++ requires an explicit
// specialization to be declared before the first use that would instantiate the template for that
// type.
template <>
struct Record<sync::AndroidFullSyncData> {
  using T = sync::AndroidFullSyncData;
  static constexpr std::string_view expecting = "struct AndroidFullSyncData";
  static constexpr auto fields = std::make_tuple(
      field("establishment", &T::establishment), field("zones", &T::zones),
      field("tables", &T::tables), field("menus", &T::menus), field("printers", &T::printers));
};

template <>
struct Record<sync::PrintersData> {
  using T = sync::PrintersData;
  static constexpr std::string_view expecting = "struct PrintersData";
  static constexpr auto fields = std::make_tuple(field("printers", &T::printers));
};

template <>
struct Record<sync::ConfirmSyncRequest> {
  using T = sync::ConfirmSyncRequest;
  static constexpr std::string_view expecting = "struct ConfirmSyncRequest";
  static constexpr auto fields =
      std::make_tuple(field("tableIds", &T::table_ids), field("registerIds", &T::register_ids));
};

}  // namespace tav::json

namespace tav::sync {

// The bodies of the four sync routes, read whole: exactly one value, white space around it.
// A failure is the reader's text with " at line L column C".
inline Result<AndroidFullSyncData> read_full_sync(std::string_view body) {
  // The record owns its strings and lists, so it does not depend on body after the call.
  return json::from_text<AndroidFullSyncData>(body);
}
// The body is an object with a "printers" key, not a bare array.
inline Result<PrintersData> read_printers_sync(std::string_view body) {
  return json::from_text<PrintersData>(body);
}
// Expects an object with the keys "tableIds" and "registerIds", each a list of strings.
inline Result<ConfirmSyncRequest> read_confirm_sync(std::string_view body) {
  return json::from_text<ConfirmSyncRequest>(body);
}

}  // namespace tav::sync
