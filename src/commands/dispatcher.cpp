// The desktop command dispatcher: name lookup, argument reading in table order, threads.
#include "commands/dispatcher.h"

#include <build_settings.h>

#include <array>
#include <string_view>
#include <utility>

#include "commands/connectivity.h"
#include "commands/data_commands.h"
#include "commands/open_order_commands.h"
#include "commands/order_commands.h"
#include "commands/print_commands.h"
#include "commands/update.h"
#include "db/db_handle.h"
#include "json/writer.h"
#include "platform/console.h"
#include "shell/args.h"

namespace tav::commands {
namespace {

using shell::Invoke;
namespace args = shell::args;

// Unwraps an argument or rejects the call with the reading error and leaves the command.
#define ARG(expr)                                                  \
  ({                                                               \
    auto&& arg_result_ = (expr);                                   \
    if (!arg_result_.ok()) {                                       \
      call.reply.reject(std::move(arg_result_).error().message()); \
      return;                                                      \
    }                                                              \
    std::move(arg_result_).take();                                 \
  })

using DbCommand = Result<std::string> (*)(const db::DbHandle&);

void run_db_command(Invoke& call, DbCommand command) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  call.reply.answer(command(*db));
}

std::string app_version() {
  json::Value v = json::Value::object();
  v["product_name"] = settings::kProductName;
  v["version"] = settings::kVersion;
  return json::write(v);
}

void run_save_order_and_payment(Invoke& call) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  commands::SaveOrderArgs a;
  a.table_id = ARG(args::string(call, "tableId"));
  a.table_name = ARG(args::string(call, "tableName"));
  a.cart_items = ARG(args::string(call, "cartItems"));
  a.payment_history_json = ARG(args::string(call, "paymentHistoryJson"));
  a.subtotal = ARG(args::number(call, "subtotal"));
  a.iva = ARG(args::number(call, "iva"));
  a.total = ARG(args::number(call, "total"));
  a.tip = ARG(args::optional_number(call, "tip"));
  a.pax_on_table = ARG(args::optional_i32(call, "paxOnTable"));
  a.register_by = ARG(args::optional_string(call, "registerBy"));
  a.concept_text = ARG(args::optional_string(call, "concept"));
  std::optional<std::string> settle_table = ARG(args::optional_string(call, "settleTableId"));
  std::optional<std::string> remaining = ARG(args::optional_string(call, "remainingOrder"));
  if (settle_table) {
    a.settle = OpenOrderSettlement{std::move(*settle_table), std::move(remaining)};
  } else if (remaining) {
    call.reply.reject("invalid args `remainingOrder` for command `" + call.command +
                      "`: given without settleTableId");
    return;
  }
  call.reply.answer(commands::save_order_and_payment(*db, a));
}

// The open-order commands: the table's id, then (for the two that write) its record's text.
using TableCommand = Result<std::string> (*)(const db::DbHandle&, const std::string&);
using RecordCommand = Result<std::string> (*)(const db::DbHandle&, const std::string&,
                                              const std::string&);

void run_table_command(Invoke& call, TableCommand command) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  std::string table_id = ARG(args::string(call, "tableId"));
  call.reply.answer(command(*db, table_id));
}

void run_record_command(Invoke& call, RecordCommand command) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  std::string table_id = ARG(args::string(call, "tableId"));
  std::string order = ARG(args::string(call, "order"));
  call.reply.answer(command(*db, table_id, order));
}

// Runs on the desktop layer's pool; its answer goes back to the UI thread through the reply.
void run_update(Invoke& call) {
  std::shared_ptr<shell::AppHandle> app = call.app;
  if (!app) {
    call.reply.reject("invalid args `appHandle` for command `" + call.command +
                      "`: the running application is not available");
    return;
  }
  std::string url = ARG(args::string(call, "downloadUrl"));
  call.reply.answer(download_and_run_update(*app, url));
}

void run_connectivity(Invoke& call) { call.reply.answer(check_internet_connectivity()); }

void in_background(Invoke& call, void (*task)(Invoke&)) {
  auto moved = std::make_shared<Invoke>(std::move(call));
  if (!moved->spawn) {
    moved->reply.reject("no task pool for command `" + moved->command + "`");
    return;
  }
  auto spawn = moved->spawn;
  spawn([moved, task] {
    try {
      task(*moved);
    } catch (const std::exception& e) {
      moved->reply.reject(e.what());
    } catch (...) {
      console::log_caught("the background command " + moved->command);
      moved->reply.reject(shell::kNoAnswer);
    }
  });
}

struct Entry {
  std::string_view name;
  void (*run)(Invoke&);
  bool background;
};

#define DB_ENTRY(fn)                                                      \
  Entry {                                                                 \
#fn, [](Invoke & call) { run_db_command(call, commands::fn); }, false \
  }

const std::array<Entry, 16> kCommands = {{
    DB_ENTRY(get_printers),
    {"get_app_version", [](Invoke& call) { call.reply.resolve(app_version()); }, false},
    DB_ENTRY(get_establishment),
    DB_ENTRY(get_all_registers),
    DB_ENTRY(get_printer_config),
    DB_ENTRY(get_zones_with_tables),
    {"save_order_and_payment", run_save_order_and_payment, false},
    DB_ENTRY(get_available_printers),
    {"download_and_run_update", run_update, true},
    DB_ENTRY(get_menus_with_sections),
    {"check_internet_connectivity", run_connectivity, true},
    {"save_open_order", [](Invoke& call) { run_record_command(call, save_open_order); }, false},
    {"load_open_order", [](Invoke& call) { run_table_command(call, load_open_order); }, false},
    {"remove_open_order", [](Invoke& call) { run_table_command(call, remove_open_order); }, false},
    DB_ENTRY(list_open_orders),
    {"import_open_order", [](Invoke& call) { run_record_command(call, import_open_order); }, false},
}};

}  // namespace

bool dispatch_command(Invoke& call) {
  for (const Entry& entry : kCommands) {
    if (entry.name != call.command) continue;
    if (entry.background) {
      in_background(call, entry.run);
    } else {
      entry.run(call);
    }
    return true;
  }
  return false;
}

}  // namespace tav::commands
