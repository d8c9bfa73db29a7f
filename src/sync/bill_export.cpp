// The sync form of a stored bill: field fallbacks, payment and order completion, unit
// expansion, and the reconciliation dump.
#include "sync/bill_export.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

#include "json/number_format.h"
#include "json/record.h"
#include "platform/console.h"
#include "sync/pretty_json.h"

namespace tav::sync {
namespace {

using json::Value;

// An integer here is a JSON number without fraction or exponent within the signed 64-bit range.
std::optional<int64_t> as_integer(const Value& v) {
  if (v.is_number_unsigned()) {
    // A value above 9223372036854775807 is refused before the cast, which would otherwise turn
    // 9223372036854775808 into a negative number.
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// The member under `first`, or under `second` when `first` is absent altogether.
const Value* member(const Value& obj, const char* first, const char* second = nullptr) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(first);
  // A member that is present but null counts as found, so the second spelling is not tried:
  // {"tableId": null, "table_id": "5"} yields the null, and text_of then turns it into no value.
  if (it != obj.end()) return &*it;
  if (second == nullptr) return nullptr;
  it = obj.find(second);
  return it != obj.end() ? &*it : nullptr;
}

double real_or(const Value* v, double fallback) {
  // A number stored as text, such as "12.5", is not converted; it gives the fallback just as an
  // absent or null member does.
  return v != nullptr && v->is_number() ? v->get<double>() : fallback;
}
std::optional<std::string> text_of(const Value* v) {
  if (v != nullptr && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}
std::optional<int64_t> integer_of(const Value* v) {
  return v != nullptr ? as_integer(*v) : std::nullopt;
}

// Units a line stands for: its integer quantity, 1 when it has none; never below 0.
int64_t units_of(const Value& line) {
  int64_t n = 1;
  if (auto it = line.find("quantity"); it != line.end()) {
    // A quantity of 2.5 or "3" is no integer and leaves n at 1, while -4 is taken and comes out as
    // 0 below, which drops the line from the export.
    if (auto q = as_integer(*it)) n = *q;
  }
  return n > 0 ? n : 0;
}

// Builds the object for a single unit; export_bill pushes it once per unit. Only the members set
// here leave the till, and anything else on the stored line is dropped.
Value sync_order_item(const Value& line) {
  Value item = Value::object();
  auto it = line.find("itemId");
  item["itemId"] = it != line.end() ? *it : Value("");
  item["quantity"] = 1;
  auto opts = line.find("chosenOptions");
  item["chosenOptions"] = opts != line.end() ? *opts : Value::array();
  auto menu_id = text_of(member(line, "menuId"));
  auto menu_name = text_of(member(line, "menuName"));
  // The menu goes out only when its id and name are both text; the price is optional within it.
  // The section below follows the same rule.
  if (menu_id && menu_name) {
    Value menu = Value::object();
    menu["_id"] = *menu_id;
    menu["name"] = *menu_name;
    const Value* price = member(line, "menuPrice");
    if (price != nullptr && price->is_number()) menu["price"] = price->get<double>();
    item["menu"] = std::move(menu);
  }
  auto section_id = text_of(member(line, "sectionId"));
  auto section_name = text_of(member(line, "sectionName"));
  if (section_id && section_name) {
    Value section = Value::object();
    section["_id"] = *section_id;
    section["name"] = *section_name;
    item["section"] = std::move(section);
  }
  return item;
}

// Sum of the units of every order's lines, stopping once past the limit.
int64_t bill_units(const Value& orders) {
  int64_t total = 0;
  for (const Value& order : orders) {
    // These skips match those of the expansion in export_bill, so the sum equals the number of
    // unit objects it will create. Change both together.
    if (!order.is_object()) continue;
    auto items = order.find("items");
    if (items == order.end() || !items->is_array()) continue;
    for (const Value& line : *items) {
      if (!line.is_object()) continue;
      int64_t n = units_of(line);
      // Comparing with the room left, instead of adding first, keeps a huge stored quantity from
      // overflowing the sum. With 9990 counted the room is 10, so a line of 11 returns 10001,
      // which the caller reads as too many.
      if (n > kMaxExportedUnitsPerBill - total) return kMaxExportedUnitsPerBill + 1;
      total += n;
    }
  }
  return total;
}

// The reconciliation dump of one exported register, for an operator to compare what left the
// till with what the cloud received.
void write_dump(json::Writer& w, const Value& out, const StoredBill& bill, double total,
                const std::string& table_name, const std::string& table_id) {
  // This is the writer's own buffer, so the plain text appended here and the JSON written by
  // w.value land in one string in call order.
  std::string& d = w.out();
  const Value& paid = out.at("paymentType");
  const Value& data = out.at("ordersData");
  const Value& of = out.at("ordersFinished");
  d.append("\n📊 ===== REGISTRO PARA RECONCILIACIÓN =====\n  🆔 LocalId: ")
      .append(bill.local_id)
      .append("\n  💰 Total: ")
      .append(plain_decimal(total))
      .append("€\n  📅 RegisterAt: ")
      .append(std::to_string(bill.created_at))
      .append("\n  🔗 OrdersHash: ")
      .append(out.at("ordersHash").get_ref<const std::string&>())
      .append("\n  🏷️  Mesa: ")
      .append(table_name)
      .append(" (ID: ")
      .append(table_id)
      .append(")\n  💳 Métodos de pago: ")
      .append(std::to_string(paid.size()))
      .append("\n\n  💳 PAYMENT HISTORY:\n");
  for (size_t k = 0; k < paid.size(); ++k) {
    d.append("    ").append(std::to_string(k + 1)).append(". ");
    w.value(paid[k]);
    d += '\n';
  }
  d.append("\n  📦 ORDERS DATA (").append(std::to_string(data.size())).append(" órdenes):\n");
  for (size_t p = 0; p < data.size(); ++p) {
    const Value& order = data[p];
    // A skipped entry still counts in the heading and keeps its position: with a bare number
    // between two orders the heading says 3 and the list shows orders 1 and 3.
    if (!order.is_object()) continue;
    auto items = order.find("items");
    // The lines are already expanded at this point, so the count printed is of units, not of
    // stored lines.
    const bool listed = items != order.end() && items->is_array();
    d.append("    Orden ")
        .append(std::to_string(p + 1))
        .append(": ")
        .append(std::to_string(listed ? items->size() : 0))
        .append(" items (localId: ")
        .append(text_of(member(order, "localId")).value_or("unknown"))
        .append(")\n");
    if (!listed) continue;
    for (size_t j = 0; j < items->size(); ++j) {
      d.append("      Item ").append(std::to_string(j + 1)).append(": ");
      w.value((*items)[j]);
      d += '\n';
    }
  }
  d.append("\n  ✅ ORDERS FINISHED:\n    table: ")
      .append(text_of(member(of, "table")).value_or("unknown"))
      .append("\n    metadata: ");
  w.value(of.at("metadata"));
  d.append("\n    orders IDs: ");
  w.value(of.at("orders"));
  d.append("\n\n  📄 ESTRUCTURA COMPLETA DEL REGISTRO:\n");
  write_pretty(w, out);
  d.append("\n========================================\n\n");
}

}  // namespace

std::string plain_decimal(double v) {
  // Room for the longest fixed forms of a double: the largest has 309 digits, and 5e-324 takes 326
  // characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return json::format_f64(v);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buf, r.ptr);
}

// Every return without a value comes before the dump is touched, so a bill left out adds nothing
// to it.
std::optional<json::Value> export_bill(const StoredBill& bill, std::string& dump) {
  auto reg = json::parse(bill.register_data);
  if (!reg.ok()) {
    console::err("⚠️ Error al parsear register_data: " + reg.error().message() + "\n");
    return std::nullopt;
  }
  auto stored_orders = json::parse(bill.orders_data);
  if (!stored_orders.ok()) {
    console::err("⚠️ Error al parsear orders_data: " + stored_orders.error().message() + "\n");
    return std::nullopt;
  }
  // Valid JSON that is not an array counts as no orders, and the bill is still exported.
  Value orders = stored_orders->is_array() ? std::move(*stored_orders) : Value::array();
  // Counted before the expansion, since that is where the memory would go. Exactly 10000 units
  // still pass.
  if (bill_units(orders) > kMaxExportedUnitsPerBill) {
    console::err("⚠️ Registro " + bill.local_id + " omitido de la exportación: más de " +
                 std::to_string(kMaxExportedUnitsPerBill) + " unidades\n");
    return std::nullopt;
  }

  const Value& r = *reg;
  const double total = real_or(member(r, "total"), 0.0);
  const std::string table_id = text_of(member(r, "tableId", "table_id")).value_or("unknown");
  const std::string table_name = text_of(member(r, "tableName", "table_name")).value_or("Unknown");
  const int64_t open_at = integer_of(member(r, "openAt", "open_at")).value_or(bill.created_at);
  const int64_t closed_at =
      integer_of(member(r, "closedAt", "closed_at")).value_or(bill.created_at);
  const double tip = real_or(member(r, "tip"), 0.0);
  const std::optional<int64_t> diners = integer_of(member(r, "paxOnTable", "pax_on_table"));
  const std::optional<std::string> register_by = text_of(member(r, "registerBy", "register_by"));
  const std::optional<std::string> concept_text = text_of(member(r, "concept"));
  std::optional<std::string> orders_hash = text_of(member(r, "ordersHash", "orders_hash"));
  if (!orders_hash) {
    console::err("⚠️ ordersHash no encontrado en register_data, generando fallback\n");
    // Built only from stored values, so exporting the same bill again gives the same hash:
    // 1700000000000 and "b7" give "1700000000000_b7".
    orders_hash = std::to_string(bill.created_at) + "_" + bill.local_id;
  }

  Value payments = Value::array();
  if (const Value* p = member(r, "paymentHistory", "payment_history");
      p != nullptr && p->is_array()) {
    payments = *p;
  }
  for (Value& payment : payments) {
    if (!payment.is_object()) continue;
    auto it = payment.find("moneiId");
    // A missing or null id becomes an empty string; a value of any other type is left as it is.
    if (it == payment.end() || it->is_null()) payment["moneiId"] = "";
  }

  Value order_ids = Value::array();
  const std::string id_prefix = "order_" + std::to_string(bill.created_at) + "_";
  for (size_t i = 0; i < orders.size(); ++i) {
    Value& order = orders[i];
    if (!order.is_object()) continue;
    auto tid = text_of(member(order, "tableId")).value_or("unknown");
    // The index is the position in the stored list, which keeps ids apart when orders share a
    // table: the second order of table "t4" becomes "order_1700000000000_t4_1".
    std::string order_id = id_prefix + tid + "_" + std::to_string(i);
    // Replaces any stored localId. The same text goes into order_ids below, so ordersFinished
    // refers to the entries of ordersData.
    order["localId"] = order_id;
    order["createdAt"] = bill.created_at;
    if (auto items = order.find("items"); items != order.end() && items->is_array()) {
      // Collected apart because the loop still reads the stored lines; they are replaced only
      // after it. A line of quantity 3 becomes three equal objects of quantity 1.
      Value units = Value::array();
      for (const Value& line : *items) {
        if (!line.is_object()) continue;
        int64_t n = units_of(line);
        if (n == 0) continue;
        Value unit = sync_order_item(line);
        for (int64_t k = 0; k < n; ++k) units.push_back(unit);
      }
      *items = std::move(units);
    }
    order_ids.push_back(std::move(order_id));
  }

  Value metadata = Value::object();
  metadata["tableId"] = table_id;
  metadata["tableName"] = table_name;
  metadata["openTableAt"] = open_at;
  metadata["closeTableAt"] = closed_at;
  Value finished = Value::object();
  finished["metadata"] = std::move(metadata);
  finished["table"] = table_id;
  finished["orders"] = std::move(order_ids);

  Value out = Value::object();
  out["localId"] = bill.local_id;
  out["registerAt"] = bill.created_at;
  out["total"] = total;
  out["tip"] = tip;
  // The moves here and below empty the locals, so the dump reads payments and orders from the
  // finished object.
  out["paymentType"] = std::move(payments);
  out["ordersFinished"] = std::move(finished);
  out["ordersData"] = std::move(orders);
  out["ordersHash"] = *orders_hash;
  // Only the low 32 bits are kept: 4294967298 goes out as 2. Without an integer count the member
  // is left out, not sent as null.
  if (diners) out["paxOnTable"] = static_cast<int32_t>(static_cast<uint32_t>(*diners));
  if (register_by) out["registerBy"] = *register_by;
  if (concept_text) out["concept"] = *concept_text;

  json::Writer w;
  // The writer takes over the caller's text, so the new lines follow what it already held without
  // a copy; the second swap hands it back.
  w.out().swap(dump);
  write_dump(w, out, bill, total, table_name, table_id);
  w.out().swap(dump);
  return out;
}

}  // namespace tav::sync
