// The paid-bill records (order lines, options, payments, stored order groups, the save answer)
// and the formats of a stored bill's two keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace tav::commands {

// One chosen extra of an order line.
struct ChosenOption {
  std::string name;
  double extra_price = 0;
};

// One order line as the till sends it and as a stored bill holds it.
struct CartItem {
  std::string item_id;
  std::string name;
  double base_price = 0;
  double vat_rate = 0;
  int32_t quantity = 0;
  std::vector<ChosenOption> chosen_options;
  double total_price = 0;
  std::optional<std::string> menu_id;
  std::optional<std::string> menu_name;
  std::optional<double> menu_price;
  std::optional<std::string> section_id;
  std::optional<std::string> section_name;
  std::optional<std::string> menu_group_id;
  std::optional<bool> is_from_combined_menu;
};

// One payment of a bill.
struct PaymentHistoryItem {
  std::string type;
  double amount = 0;
  std::optional<std::string> monei_id;
};

inline constexpr std::string_view kRegisterType = "order";

// One order group of a stored bill. Only ever written; the readers of the stored texts take
// them as plain JSON.
struct RegisterRecord {
  std::string type{kRegisterType};
  std::string table_id;
  std::string table_name;
  std::vector<CartItem> items;
  std::vector<PaymentHistoryItem> payment_history;
  double subtotal = 0;
  double iva = 0;
  double total = 0;
  int64_t open_at = 0;
  int64_t closed_at = 0;
  std::string orders_hash;
  std::optional<double> tip;
  std::optional<int32_t> pax_on_table;
  std::optional<std::string> register_by;
  std::optional<std::string> concept_text;
};

// The answer of storing a bill.
struct SaveOrderResult {
  int64_t register_id = 0;
  std::string local_id;
  std::string orders_hash;
};

// The characters a bill's code is drawn from.
inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// "register_<ms>_<table id>_<us>". The table id goes in unchanged: nothing ever splits a
// local id, so underscores or an empty id in it are harmless.
std::string make_local_id(int64_t saved_at_ms, std::string_view table_id, int64_t second_us);

// Padded standard base64 of "code=<code>&openAt=<ms>". Not a digest: the public invoice page
// decodes it back.
std::string make_orders_hash(std::string_view code, int64_t saved_at_ms);

}  // namespace tav::commands

namespace tav::json {

template <>
struct Record<commands::ChosenOption> {
  static constexpr std::string_view expecting = "struct ChosenOption";
  static constexpr auto fields =
      std::make_tuple(field("name", &commands::ChosenOption::name),
                      field("extraPrice", &commands::ChosenOption::extra_price));
};

template <>
struct Record<commands::CartItem> {
  using C = commands::CartItem;
  static constexpr std::string_view expecting = "struct CartItem";
  static constexpr auto fields = std::make_tuple(
      field("itemId", &C::item_id), field("name", &C::name), field("basePrice", &C::base_price),
      field("vatRate", &C::vat_rate), field("quantity", &C::quantity),
      field("chosenOptions", &C::chosen_options), field("totalPrice", &C::total_price),
      field("menuId", &C::menu_id), field("menuName", &C::menu_name),
      field("menuPrice", &C::menu_price), field("sectionId", &C::section_id),
      field("sectionName", &C::section_name), field("menuGroupId", &C::menu_group_id),
      field("isFromCombinedMenu", &C::is_from_combined_menu));
  static constexpr Absent absent = Absent::Skip;
};

// moneiId is always written, as null for a payment without one.
template <>
struct Record<commands::PaymentHistoryItem> {
  using C = commands::PaymentHistoryItem;
  static constexpr std::string_view expecting = "struct PaymentHistoryItem";
  static constexpr auto fields = std::make_tuple(
      field("type", &C::type), field("amount", &C::amount), field("moneiId", &C::monei_id));
  static constexpr Absent absent = Absent::Null;
};

template <>
struct Record<commands::RegisterRecord> {
  using C = commands::RegisterRecord;
  static constexpr std::string_view expecting = "struct RegisterRecord";
  static constexpr auto fields = std::make_tuple(
      field("type", &C::type), field("tableId", &C::table_id), field("tableName", &C::table_name),
      field("items", &C::items), field("paymentHistory", &C::payment_history),
      field("subtotal", &C::subtotal), field("iva", &C::iva), field("total", &C::total),
      field("openAt", &C::open_at), field("closedAt", &C::closed_at),
      field("ordersHash", &C::orders_hash), field("tip", &C::tip),
      field("paxOnTable", &C::pax_on_table), field("registerBy", &C::register_by),
      field("concept", &C::concept_text));
  static constexpr Absent absent = Absent::Skip;
};

template <>
struct Record<commands::SaveOrderResult> {
  using C = commands::SaveOrderResult;
  static constexpr std::string_view expecting = "struct SaveOrderResult";
  static constexpr auto fields =
      std::make_tuple(field("registerId", &C::register_id), field("localId", &C::local_id),
                      field("ordersHash", &C::orders_hash));
};

}  // namespace tav::json
