// The desktop command dispatcher: name lookup, argument reading in table order, threads.
#include "commands/dispatcher.h"

#include <build_settings.h>

#include <array>
#include <string_view>
#include <utility>

#include "commands/args.h"
#include "commands/connectivity.h"
#include "commands/data_commands.h"
#include "commands/open_order_commands.h"
#include "commands/order_commands.h"
#include "commands/print_commands.h"
#include "commands/update.h"
#include "db/db_handle.h"
#include "json/writer.h"
#include "platform/console.h"

namespace tav::commands {
namespace {

// Unwraps an argument or rejects the call with the reading error and leaves the command.
#define ARG(expr) TRY_OR(expr, [&call](const Error& e) { call.reply.reject(e.message()); })

using DbCommand = Result<std::string> (*)(const db::DbHandle&);

// Shared body of the commands that need nothing but the database handle. ARG returns from this
// function after rejecting, so the command runs only once the handle has been found.
void run_db_command(Invoke& call, DbCommand command) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  call.reply.answer(command(*db));
}

// Cannot fail and touches neither the call nor the database, which is what lets its entry resolve
// straight away on the calling thread.
std::string app_version() {
  json::Value v = json::Value::object();
  v["product_name"] = settings::kProductName;
  v["version"] = settings::kVersion;
  return json::write(v);
}

// Every argument is read before the database is used, so a bad one leaves nothing stored. The
// order of the reads decides which error the page gets: when both tableId and total are bad, the
// rejection is the one for tableId.
void run_save_order_and_payment(Invoke& call) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  commands::SaveOrderArgs a;
  a.table_id = ARG(args::string(call, "tableId"));
  a.table_name = ARG(args::string(call, "tableName"));
  // The cart and the payment history stay JSON text here. store_locked parses them, so malformed
  // JSON is rejected from there and not as a bad argument.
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
  // With settleTableId alone, `remaining` stays empty and the table's open order is deleted; with
  // both, the record is replaced by remainingOrder; with neither, a.settle stays unset and the
  // open order is left alone. remainingOrder alone names no table to keep it under, so the call is
  // refused before the bill is stored.
  if (settle_table) {
    a.settle = OpenOrderSettlement{std::move(*settle_table), std::move(remaining)};
  } else if (remaining) {
    call.reply.reject("invalid args `remainingOrder` for command `" + call.command +
                      "`: given without settleTableId");
    return;
  }
  call.reply.answer(commands::save_order_and_payment(*db, a));
}

// The id is the row id of the stored bill, the same number the listing gives as "id". An id that
// is no longer in the queue is rejected by the command itself.
void run_get_register_orders(Invoke& call) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  int64_t register_id = ARG(args::i64(call, "registerId"));
  call.reply.answer(commands::get_register_orders(*db, register_id));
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

// Reads the order as plain text; whether it is a JSON object for this very table is checked by the
// command, through check_open_order.
void run_record_command(Invoke& call, RecordCommand command) {
  const db::DbHandle* db = ARG(args::state<db::DbHandle>(call, "db"));
  std::string table_id = ARG(args::string(call, "tableId"));
  std::string order = ARG(args::string(call, "order"));
  call.reply.answer(command(*db, table_id, order));
}

// Runs on the desktop layer's pool; its answer goes back to the UI thread through the reply.
void run_update(Invoke& call) {
  std::shared_ptr<AppHandle> app = call.app;
  // Tested before the URL is read, so a call without an application gets this rejection even if
  // its downloadUrl is bad too.
  if (!app) {
    call.reply.reject("invalid args `appHandle` for command `" + call.command +
                      "`: the running application is not available");
    return;
  }
  std::string url = ARG(args::string(call, "downloadUrl"));
  call.reply.answer(download_and_run_update(*app, url));
}

void run_connectivity(Invoke& call) { call.reply.answer(check_internet_connectivity()); }

// Moves the whole call out of the caller's hands. Invoke is move-only because of its Responder,
// while std::function needs a copyable callable, hence the shared pointer. The caller's Invoke is
// left with an empty reply, so destroying it does not reject the call.
void in_background(Invoke& call, void (*task)(Invoke&)) {
  auto moved = std::make_shared<Invoke>(std::move(call));
  if (!moved->spawn) {
    moved->reply.reject("no task pool for command `" + moved->command + "`");
    return;
  }
  // Copied out so that this thread does not call through a member of the Invoke that the task may
  // already be using on another thread.
  auto spawn = moved->spawn;
  spawn([moved, task] {
    // Turns an exception into a rejection instead of letting it escape into the pool. If the task
    // had already answered, the later reject does nothing.
    try {
      task(*moved);
    } catch (const std::exception& e) {
      moved->reply.reject(e.what());
    } catch (...) {
      console::log_caught("the command " + moved->command);
      moved->reply.reject(kNoAnswer);
    }
  });
}

// Where a command runs. Database commands may wait seconds for the database (a catalogue
// import holds the lock for its whole transaction; another process holding the file makes
// SQLite wait out its busy time-out), which must never freeze the window, so they run on the
// pool like the network commands. Registering a command as Database is all it takes.
enum class Runs { InCall, Database, Background };

// `run` is a plain function pointer, so an entry takes a named function or a lambda without
// captures.
struct Entry {
  std::string_view name;
  void (*run)(Invoke&);
  Runs where;
};

// Builds the page's name and the call from one identifier, so the two cannot drift apart:
// DB_ENTRY(get_printers) answers to "get_printers" and runs commands::get_printers. It fits only
// functions of the DbCommand shape; commands with arguments need a written-out entry.
#define DB_ENTRY(fn)                                                               \
  Entry {                                                                          \
#fn, [](Invoke & call) { run_db_command(call, commands::fn); }, Runs::Database \
  }

// Keep the array size equal to the number of entries. Too small does not compile, but too large
// leaves entries with an empty name and a null `run`, which a call with an empty name would match.
const std::array<Entry, 17> kCommands = {{
    DB_ENTRY(get_printers),
    {"get_app_version", [](Invoke& call) { call.reply.resolve(app_version()); }, Runs::InCall},
    DB_ENTRY(get_establishment),
    DB_ENTRY(get_all_registers),
    DB_ENTRY(get_printer_config),
    DB_ENTRY(get_zones_with_tables),
    {"save_order_and_payment", run_save_order_and_payment, Runs::Database},
    DB_ENTRY(get_available_printers),
    {"download_and_run_update", run_update, Runs::Background},
    DB_ENTRY(get_menus_with_sections),
    {"check_internet_connectivity", run_connectivity, Runs::Background},
    {"get_register_orders", run_get_register_orders, Runs::Database},
    {"save_open_order", [](Invoke& call) { run_record_command(call, save_open_order); },
     Runs::Database},
    {"load_open_order", [](Invoke& call) { run_table_command(call, load_open_order); },
     Runs::Database},
    {"remove_open_order", [](Invoke& call) { run_table_command(call, remove_open_order); },
     Runs::Database},
    DB_ENTRY(list_open_orders),
    {"import_open_order", [](Invoke& call) { run_record_command(call, import_open_order); },
     Runs::Database},
}};

}  // namespace

bool dispatch_command(Invoke& call) {
  for (const Entry& entry : kCommands) {
    if (entry.name != call.command) continue;
    // Database and Background take the same path here; only InCall is told apart. On that path the
    // call has been moved from by the time this function returns true.
    if (entry.where == Runs::InCall) {
      entry.run(call);
    } else {
      in_background(call, entry.run);
    }
    return true;
  }
  return false;
}

}  // namespace tav::commands
