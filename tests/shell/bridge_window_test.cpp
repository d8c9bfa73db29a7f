// The desktop layer in a real window on a private X server: the bridge with the program's
// dispatcher, events, child web views, the origin checks and closing the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "db/migrations.h"
#include "json/record.h"
#include "page_server.h"
#include "platform/console.h"
#include "server/local_api_server_internal.h"
#include "shell/access.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/shell.h"
#include "support/console_capture.h"
#include "support/http_client.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/x_session.h"
#include "sync/large_catalogue.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;
const std::filesystem::path kPages = TAV_TEST_PAGES;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the test pages reported, by topic, as canonical JSON texts.
class Reports {
 public:
  void add(const std::string& what, const std::string& value_json) {
    std::string canonical = value_json;
    if (auto v = json::parse(value_json)) canonical = json::write(*v);
    std::lock_guard lock(mutex_);
    got_[what].push_back(canonical);
    cv_.notify_all();
  }
  bool wait(const std::string& what, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return got_.count(what) != 0; });
  }
  // Waits for the value among the reports of `what` from the `from`-th on.
  bool wait_for(const std::string& what, const std::string& value_json,
                std::chrono::milliseconds limit, size_t from = 0) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      const auto seen = got_.find(what);
      return seen != got_.end() && seen->second.size() > from &&
             std::find(seen->second.begin() + static_cast<std::ptrdiff_t>(from), seen->second.end(),
                       value_json) != seen->second.end();
    });
  }
  size_t count(const std::string& what) {
    std::lock_guard lock(mutex_);
    return got_[what].size();
  }
  std::vector<std::string> of(const std::string& what) {
    std::lock_guard lock(mutex_);
    return got_[what];
  }
  std::string first(const std::string& what) {
    auto all = of(what);
    return all.empty() ? "<none>" : all.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::string>> got_;
};

// The program's dispatcher, plus the pages' "test_report" command that files what they saw.
commands::CommandHandler reporting_dispatcher(Reports& reports) {
  return [&reports](commands::Invoke& call) {
    if (call.command != "test_report") return commands::dispatch_command(call);
    auto what = commands::args::string(call, "what");
    auto value = commands::args::string(call, "value");
    if (what && value) reports.add(*what, *value);
    call.reply.resolve("null");
    return true;
  };
}

shell::AppContext test_context(bool fullscreen, const char* page = "bridge.html") {
  shell::AppContext ctx;
  ctx.identity = {"Tavolerina Admin", "1.0.1", "com.tavolerina-app.app", "tavolerina-test", "", ""};
  ctx.windows.push_back({"main", page, "Bridge Test", 800, 600, false, fullscreen});
  ctx.capabilities.push_back({"custom-permision",
                              "",
                              {"*"},
                              true,
                              {},
                              {"core:window:allow-close", "core:webview:allow-create-webview",
                               "core:webview:allow-webview-close", "core:window:allow-minimize"}});
  ctx.access = shell::resolve_access(ctx.capabilities).take();
  ctx.assets = [](std::string_view path) -> std::optional<shell::Asset> {
    if (path != "bridge.html" && path != "child.html" && path != "storage.html" &&
        path != "records.html" && path != "locked.html" && path != "dialogs.html" &&
        path != "size.html")
      return std::nullopt;
    return shell::Asset{read_file(kPages / std::string(path)), "text/html"};
  };
  return ctx;
}

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.failure();
    setenv("DISPLAY", x_.display().c_str(), 1);
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }

  db::DbHandle open_db() {
    auto conn = db::open_database_file(data_.path() / "tavolerina.db");
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE(db::run_migrations(*conn).ok());
    return db::DbHandle(conn.take());
  }

  XSession x_{true};
  TempDir data_;
};

TEST_F(ShellWindow, BridgeEventsChildViewsOriginsAndClose) {
  PageServer foreign(read_file(kPages / "foreign.html"));
  Reports reports;
  shell::Builder builder;
  builder.manage(open_db());
  builder.invoke_handler(reporting_dispatcher(reports));
  builder.on_page_load([&reports](const std::string& label, const std::string& uri) {
    reports.add("load:" + label, json::write(json::Value(uri)));
  });
  std::shared_ptr<commands::AppHandle> app = builder.handle();

  // A quote, a backslash and U+2028, which breaks a payload spliced into script text.
  const std::string payload = "{\"text\":\"a \\\" b \\\\ c \u2028 d\"}";
  std::string failure;
  bool minimized = false;
  std::thread driver([&] {
    auto step = [&](const std::string& what, std::chrono::milliseconds limit) {
      if (failure.empty() && !reports.wait(what, limit)) failure = "no report `" + what + "`";
      return failure.empty();
    };
    auto stop = [&] {
      if (!failure.empty()) app->exit(3);
    };
    if (!step("ready", 60s)) return stop();
    app->emit("test-event", payload);  // from a thread that is not the UI thread
    if (!step("event", 10s)) return stop();
    std::this_thread::sleep_for(500ms);  // a second delivery would arrive meanwhile

    app->emit("test-step", R"({"step":"child"})");
    if (!step("bad-url", 10s) || !step("child", 30s) || !step("load:child", 10s)) return stop();
    auto with_url = [&](const char* name, const std::string& path) {
      json::Value v = json::Value::object();
      v["step"] = name;
      v["url"] = foreign.url(path);
      return json::write(v);
    };
    app->emit("test-step", with_url("fetch", "/origin"));
    if (!step("fetch", 15s)) return stop();
    app->emit("test-step", with_url("navigate", "/navigated.html"));
    std::this_thread::sleep_for(2s);  // a navigation that went through would be served by now
    app->emit("test-step", R"({"step":"still-here"})");
    if (!step("still-here", 10s)) return stop();

    json::Value foreign_step = json::Value::object();
    foreign_step["step"] = "foreign";
    foreign_step["url"] = foreign.url("/foreign.html");
    app->emit("test-step", json::write(foreign_step));
    if (!step("foreign-create", 10s)) return stop();
    if (auto r = foreign.wait_report(30s)) {
      reports.add("foreign", *r);
    } else {
      failure = "the foreign page never reported";
      return stop();
    }
    auto w = wait_for_window(x_.display(), "Bridge Test", 5s);
    app->emit("test-step", R"({"step":"minimize"})");
    if (!step("minimize", 10s)) return stop();
    if (w) {
      for (int i = 0; i < 50 && !minimized; ++i) {
        auto now = read_window(x_.display(), w->id);
        minimized = now && now->iconic;
        if (!minimized) std::this_thread::sleep_for(100ms);
      }
    }
    app->emit("test-step", R"({"step":"close-child"})");
    if (!step("close-again", 10s)) return stop();
    app->emit("test-step", R"({"step":"close"})");
  });
  auto status = builder.run(test_context(false));
  driver.join();
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(*status, 0) << "closing the last window ends the run with 0";

  EXPECT_EQ(reports.first("load:main"), "\"tavolerina://localhost/bridge.html\"");
  EXPECT_EQ(reports.first("version"),
            R"({"ok":true,"value":{"product_name":"Tavolerina Admin","version":"1.0.1"}})");
  EXPECT_EQ(reports.first("unknown"),
            R"({"error":"command get_App_version not found","ok":false,"type":"string"})");
  EXPECT_EQ(
      reports.first("resize"),
      R"({"error":"plugin:webview|set_webview_size not allowed on window \"main\" from origin )"
      R"(\"tavolerina://localhost\"","ok":false,"type":"string"})");
  EXPECT_EQ(reports.first("malformed"), R"({"error":"invalid bridge message","ok":false})");

  auto events = reports.of("event");
  ASSERT_EQ(events.size(), 1u) << "the event arrives once";
  EXPECT_EQ(events[0], "{\"count\":1,\"payload\":" + payload + "}");

  EXPECT_EQ(reports.first("fetch"), R"({"fetched":{"ok":true,"value":"ok"},"secure":true})");
  EXPECT_EQ(foreign.wait_request("/origin", 0ms).value_or("<none>"), "tavolerina://localhost");
  EXPECT_FALSE(foreign.requested("/navigated.html")) << "the main view left the program's origin";
  EXPECT_EQ(reports.first("still-here"), R"({"href":"tavolerina://localhost/bridge.html"})");

  EXPECT_EQ(reports.first("create"), R"({"ok":true,"value":null})");
  EXPECT_EQ(
      reports.first("duplicate"),
      R"({"error":"a webview with label `child` already exists","ok":false,"type":"string"})");
  EXPECT_EQ(reports.first("bad-url"),
            R"({"error":"invalid webview url `javascript:alert(1)`","ok":false,"type":"string"})");
  EXPECT_EQ(reports.first("child"),
            R"({"height":200,"version":{"ok":true,"value":{"product_name":"Tavolerina Admin",)"
            R"("version":"1.0.1"}},"width":300})");
  EXPECT_EQ(reports.first("load:child"), "\"tavolerina://localhost/child.html\"");
  EXPECT_EQ(reports.first("foreign-create"), R"({"ok":true,"value":null})");

  auto foreign_report = json::parse(reports.first("foreign"));
  ASSERT_TRUE(foreign_report.ok()) << reports.first("foreign");
  const std::string origin = shell::origin_of(foreign.url("/"));
  EXPECT_EQ(json::write((*foreign_report)["command"]),
            json::write(
                json::parse(shell::error_envelope(shell::foreign_origin_refusal(origin))).take()));
  EXPECT_EQ(
      json::write((*foreign_report)["plugin"]),
      json::write(
          json::parse(shell::error_envelope(
                          "plugin:window|minimize not allowed on window \"main\" from origin \"" +
                          origin + "\""))
              .take()));
  EXPECT_EQ(json::write((*foreign_report)["shell"]),
            json::write(
                json::parse(shell::error_envelope(shell::foreign_origin_refusal(origin))).take()));

  EXPECT_EQ(reports.first("minimize"), R"({"ok":true,"value":null})");
  EXPECT_TRUE(minimized) << "the window did not become iconic";
  EXPECT_EQ(reports.first("close-child"), R"({"ok":true,"value":null})");
  EXPECT_EQ(reports.first("close-again"),
            R"({"error":"webview `child` not found","ok":false,"type":"string"})");
}

// The keys a record is written with, in order, and the records its list keys hold.
struct Shape {
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, const Shape*>> lists;
};

void expect_shape(const nlohmann::ordered_json& v, const Shape& shape, const std::string& where) {
  if (v.is_array()) {
    EXPECT_FALSE(v.empty()) << where << " is empty: the catalogue lacks a record kind";
    for (size_t i = 0; i < v.size(); ++i)
      expect_shape(v[i], shape, where + "[" + std::to_string(i) + "]");
    return;
  }
  ASSERT_TRUE(v.is_object()) << where;
  std::vector<std::string> keys;
  for (const auto& item : v.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, shape.keys) << where;
  for (const auto& [key, inner] : shape.lists) {
    if (v.contains(key)) expect_shape(v[key], *inner, where + "." + key);
  }
}

// Every read command and the bill store, called from a page of the program's own origin in
// the real window, answer their records with the keys in the order the records declare.
TEST_F(ShellWindow, CommandRepliesReachThePageWithTheirKeysInOrder) {
  db::DbHandle db = open_db();
  {
    // The catalogue comes in through the real sync route of a server on a free port.
    auto runtime = platform::Runtime::create(2).take();
    ConsoleCapture quiet;
    auto port = server::start_local_api_server(*runtime, server::real_services(*runtime, db), 0);
    ASSERT_TRUE(port.ok());
    const HttpReply pushed = http_exchange(
        *port, make_request("POST", "/api/sync/full", *port, "Content-Type: application/json\r\n",
                            large_catalogue_body("e1", 2, 4, 2, 2, 2, 2)));
    ASSERT_EQ(pushed.status, 200) << pushed.body;
  }
  Reports reports;
  shell::Builder builder;
  builder.manage(db);
  builder.invoke_handler(reporting_dispatcher(reports));
  std::shared_ptr<commands::AppHandle> app = builder.handle();
  std::thread guard([&] {
    if (!reports.wait("get_all_registers", 60s)) app->exit(3);
  });
  auto status = builder.run(test_context(false, "records.html"));
  guard.join();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(reports.first("failed"), "<none>");

  const Shape table{{"id", "externalId", "name", "openAt", "pax", "paxOnTable", "billDemanded",
                     "disabled", "zoneId"}};
  const Shape zone{{"id", "externalId", "name", "disabled", "sortOrder", "tables"},
                   {{"tables", &table}}};
  const Shape item{{"id", "externalId", "name", "description", "price", "photo", "status",
                    "vatRate", "sortOrder", "extraOptions", "workSpaces"}};
  const Shape section{{"id", "externalId", "name", "disabled", "sortOrder", "isForAdmins", "items"},
                      {{"items", &item}}};
  const Shape menu{{"id", "externalId", "name", "disabled", "price", "isCombined", "sections"},
                   {{"sections", &section}}};
  const Shape printer{
      {"id", "externalId", "name", "ip", "vendorId", "productId", "printerType", "disabled"}};
  const Shape printer_config{{"printerType", "ipAddress", "vendorId", "productId"}};
  const Shape available{
      {"id", "name", "printerType", "ipAddress", "vendorId", "productId", "workSpaces"}};
  const Shape establishment{{"id", "external_id", "name", "slug_name", "cif", "address",
                             "invoice_address", "business", "currency", "created_at", "updated_at",
                             "synced"}};
  const Shape version{{"product_name", "version"}};
  const Shape saved{{"registerId", "localId", "ordersHash"}};
  const std::vector<std::pair<std::string, const Shape*>> replies = {
      {"get_app_version", &version},
      {"get_establishment", &establishment},
      {"get_zones_with_tables", &zone},
      {"get_menus_with_sections", &menu},
      {"get_printers", &printer},
      {"get_printer_config", &printer_config},
      {"get_available_printers", &available},
      {"save_order_and_payment", &saved},
  };
  for (const auto& [command, shape] : replies) {
    SCOPED_TRACE(command);
    // Reported as a JSON string holding the page's JSON.stringify of the value.
    auto text = json::parse(reports.first(command));
    ASSERT_TRUE(text.ok() && text->is_string()) << reports.first(command);
    expect_shape(nlohmann::ordered_json::parse(text->get<std::string>()), *shape, command);
  }
  // The stored bills are one text; the objects inside it have their keys in ascending order.
  auto registers = json::parse(reports.first("get_all_registers"));
  ASSERT_TRUE(registers.ok() && registers->is_string());
  const auto as_text = nlohmann::ordered_json::parse(registers->get<std::string>());
  ASSERT_TRUE(as_text.is_string());
  const Shape entry{{"createdAt", "data", "id", "localId", "synced"}};
  const Shape listing{{"count", "registers"}, {{"registers", &entry}}};
  expect_shape(nlohmann::ordered_json::parse(as_text.get<std::string>()), listing,
               "get_all_registers");
}

// Another process holds the database file for 3 s while the page stores a bill: the window
// keeps running its timers and answers events meanwhile, and the bill is stored once the
// file is free (SQLite's busy time-out waits the lock out on a pool thread).
TEST_F(ShellWindow, WindowRunsOnWhileAnotherProcessHoldsTheDatabase) {
  db::DbHandle db = open_db();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data_.path() / "tavolerina.db").c_str(), &other), SQLITE_OK);
  Reports reports;
  shell::Builder builder;
  builder.manage(db);
  builder.invoke_handler(reporting_dispatcher(reports));
  std::shared_ptr<commands::AppHandle> app = builder.handle();
  std::string failure;
  bool probe_in_time = false;
  std::thread driver([&] {
    if (!reports.wait("ready", 60s)) {
      failure = "the page never got ready";
      return app->exit(3);
    }
    if (sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      failure = "could not lock the database";
      return app->exit(3);
    }
    const auto locked_at = std::chrono::steady_clock::now();
    app->emit("test-step", R"({"step":"store"})");
    std::this_thread::sleep_until(locked_at + 2500ms);
    app->emit("test-step", R"({"step":"probe"})");
    // The probe must come back while the lock is still held.
    probe_in_time = reports.wait("probe", 450ms);
    std::this_thread::sleep_until(locked_at + 3s);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!reports.wait("saved", 10s)) failure = "the bill was never answered";
    app->emit("test-step", R"({"step":"close"})");
  });
  auto status = builder.run(test_context(false, "locked.html"));
  driver.join();
  sqlite3_close(other);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(probe_in_time) << "the window did not answer while the database was locked";
  auto probe = nlohmann::json::parse(reports.first("probe"), nullptr, false);
  ASSERT_TRUE(probe.is_object()) << reports.first("probe");
  // 10 ms timers over 2.5 s: about 250 ticks; a frozen window manages none.
  EXPECT_GT(probe["ticks"].get<int>(), 50) << reports.first("probe");

  auto saved = nlohmann::json::parse(reports.first("saved"), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << reports.first("saved");
  EXPECT_EQ(saved["saved"]["ok"], true) << reports.first("saved");
  EXPECT_GE(saved["ms"].get<int>(), 2000) << "the store did not wait for the lock";
  auto guard = db.lock();
  ASSERT_TRUE(guard.ok());
  auto count = db::Statement::prepare(guard->conn(), "SELECT COUNT(*) FROM pending_registers");
  ASSERT_TRUE(count.ok() && count->step().ok());
  auto n = count->get_i64(0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 1);
}

TEST_F(ShellWindow, ExitFromAnotherThreadEndsTheRunWithItsCode) {
  Reports reports;
  shell::Builder builder;
  builder.invoke_handler([&reports](commands::Invoke& call) {
    if (call.command != "test_report") return false;
    auto what = commands::args::string(call, "what");
    if (what) reports.add(*what, "null");
    call.reply.resolve("null");
    return true;
  });
  auto app = builder.handle();
  std::thread driver([&] {
    reports.wait("ready", 60s);
    app->exit(7);
  });
  auto status = builder.run(test_context(false));
  driver.join();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 7);
  EXPECT_EQ(reports.of("ready").size(), 1u);
}

// The page's dialog as the main thread sees it: its title, text and button labels; then the
// button with the label `press` is clicked.
struct ShownDialog {
  std::string title, text;
  std::vector<std::string> buttons;
};

void collect_buttons(GtkWidget* widget, gpointer out) {
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
    static_cast<std::vector<GtkWidget*>*>(out)->push_back(widget);
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), collect_buttons, out);
}

std::optional<ShownDialog> answer_dialog(const std::string& press) {
  auto done = std::make_shared<std::promise<std::optional<ShownDialog>>>();
  auto future = done->get_future();
  shell::post_to_main([done, press] {
    GList* tops = gtk_window_list_toplevels();
    std::optional<ShownDialog> seen;
    for (GList* l = tops; l != nullptr && !seen; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
      ShownDialog d;
      d.title = gtk_window_get_title(GTK_WINDOW(w)) ? gtk_window_get_title(GTK_WINDOW(w)) : "";
      gchar* text = nullptr;
      g_object_get(w, "text", &text, nullptr);
      d.text = text ? text : "";
      g_free(text);
      std::vector<GtkWidget*> buttons;
      collect_buttons(w, &buttons);
      GtkWidget* target = nullptr;
      for (GtkWidget* b : buttons) {
        d.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
        if (d.buttons.back() == press) target = b;
      }
      if (target) gtk_button_clicked(GTK_BUTTON(target));
      seen = std::move(d);
    }
    g_list_free(tops);
    done->set_value(std::move(seen));
  });
  if (future.wait_for(30s) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// One X property of a window as xprop prints it.
std::string xprop(const std::string& display, unsigned long id, const char* property) {
  std::string command =
      "xprop -display " + display + " -id " + std::to_string(id) + " " + property + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST_F(ShellWindow, PageAlertsAndConfirmsShowInTheProgramsOwnDialog) {
  Reports reports;
  shell::Builder builder;
  builder.invoke_handler([&reports](commands::Invoke& call) {
    if (call.command != "test_report") return false;
    auto what = commands::args::string(call, "what");
    auto value = commands::args::string(call, "value");
    if (what && value) reports.add(*what, *value);
    call.reply.resolve("null");
    return true;
  });
  auto app = builder.handle();
  std::vector<std::optional<ShownDialog>> shown;
  std::string transient, main_window, state;
  std::thread driver([&] {
    auto main = wait_for_window(x_.display(), "Bridge Test", 60s);
    auto dialog = wait_for_window(x_.display(), "Tavolerina Admin", 60s);
    if (main && dialog) {
      main_window = std::to_string(main->id);
      transient = xprop(x_.display(), dialog->id, "WM_TRANSIENT_FOR");
      state = xprop(x_.display(), dialog->id, "_NET_WM_STATE");
    }
    shown.push_back(answer_dialog("Aceptar"));
    reports.wait("alert", 30s);
    for (auto [topic, press] :
         {std::pair{"confirm-accepted", "Aceptar"}, std::pair{"confirm-cancelled", "Cancelar"}}) {
      if (!wait_for_window(x_.display(), "Tavolerina Admin", 30s)) break;
      shown.push_back(answer_dialog(press));
      reports.wait(topic, 30s);
    }
    app->exit(0);
  });
  auto status = builder.run(test_context(false, "dialogs.html"));
  driver.join();
  ASSERT_TRUE(status.ok());

  // Modal and held above the program's window.
  char parent_hex[32];
  snprintf(parent_hex, sizeof parent_hex, "0x%lx",
           std::stoul(main_window.empty() ? "0" : main_window));
  EXPECT_NE(transient.find(parent_hex), std::string::npos) << transient;
  EXPECT_NE(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;

  ASSERT_EQ(shown.size(), 3u);
  const std::vector<std::string> ok_only = {"Aceptar"};
  const std::vector<std::string> both = {"Cancelar", "Aceptar"};
  struct Expected {
    std::string text;
    std::vector<std::string> buttons;
  };
  const std::vector<Expected> expected = {
      {"Pedido guardado correctamente pero hubo un error al imprimir:\nError: sin papel", ok_only},
      {"\xC2\xBF"
       "Eliminar el pedido?",
       both},
      {"\xC2\xBF"
       "Seguro?",
       both},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(shown[i].has_value());
    EXPECT_EQ(shown[i]->title, "Tavolerina Admin");
    EXPECT_EQ(shown[i]->text, expected[i].text);
    EXPECT_EQ(shown[i]->buttons, expected[i].buttons);
  }
  EXPECT_EQ(reports.first("alert"), "\"answered\"");
  EXPECT_EQ(reports.first("confirm-accepted"), "true");
  EXPECT_EQ(reports.first("confirm-cancelled"), "false");
}

// Opens the test window, reads it from the X server as a window manager sees it, closes it.
void check_window_geometry(const XSession& x, bool fullscreen, int width, int height) {
  shell::Builder builder;
  std::optional<XWindow> seen;
  auto app = builder.handle();
  std::atomic<bool> finished{false};
  std::thread driver([&] {
    seen = wait_for_window(x.display(), "Bridge Test", 30s);
    // Full screen is granted by the window manager after mapping; give it a moment.
    for (int i = 0; fullscreen && seen && !seen->fullscreen && i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      seen = read_window(x.display(), seen->id);
    }
    if (!seen) {
      app->exit(3);
      return;
    }
    // On a loaded machine a close request sent while the window manager is still settling
    // the window can be lost: ask again until the run ends, and give up with a failure code
    // rather than hang.
    for (int i = 0; i < 20 && !finished; ++i) {
      if (!request_close(x.display(), seen->id)) break;
      for (int k = 0; k < 20 && !finished; ++k) std::this_thread::sleep_for(100ms);
    }
    if (!finished) app->exit(3);
  });
  auto status = builder.run(test_context(fullscreen));
  finished = true;
  driver.join();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0) << "a close request of the window manager ends the run with 0";
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->fullscreen, fullscreen);
  EXPECT_EQ(seen->width, width);
  EXPECT_EQ(seen->height, height);
  // Windowed it cannot be resized; full screen it must stay resizable for the window manager.
  EXPECT_EQ(seen->fixed_size, !fullscreen);
}

TEST_F(ShellWindow, WindowedItMeasures800By600) { check_window_geometry(x_, false, 800, 600); }

TEST_F(ShellWindow, FullScreenFillsTheScreen) { check_window_geometry(x_, true, 1280, 800); }

// The size page's window full screen under a stand-in window manager, then out of it as
// `leave` does (answering a failure, or nothing); the window as it is at the end.
std::optional<XWindow> leave_fullscreen_under_stand_in(
    const std::function<std::string(StandInWindowManager&, const std::string& display,
                                    unsigned long, Reports&)>& leave) {
  XSession x(false);
  EXPECT_TRUE(x.ok()) << x.failure();
  if (!x.ok()) return std::nullopt;
  StandInWindowManager manager(x.display());
  EXPECT_TRUE(manager.ok());
  if (!manager.ok()) return std::nullopt;
  TempDir data;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  shell::Builder builder;
  Reports reports;
  builder.invoke_handler(reporting_dispatcher(reports));
  auto app = builder.handle();
  std::string failure = "the window did not show";
  std::optional<XWindow> windowed;
  std::thread driver([&] {
    auto id = manager.wait_for_window("Bridge Test", 30s);
    if (id) {
      failure.clear();
      // Full screen granted: the page sees the screen's size, so GTK has taken it.
      manager.set_fullscreen(*id, true);
      manager.resize(*id, 1280, 800);
      if (!reports.wait_for("size", R"("1280x800")", 15s)) failure = "the page never got 1280x800";
    }
    if (failure.empty()) failure = leave(manager, x.display(), *id, reports);
    if (failure.empty()) windowed = read_window(x.display(), *id);
    app->exit(0);
  });
  auto status = builder.run(test_context(true, "size.html"));
  driver.join();
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(windowed.has_value()) << "the window went away";
  return windowed;
}

// Polls the window for up to `limit` until `done` holds of it.
void poll_window(const std::string& display, unsigned long id, std::chrono::milliseconds limit,
                 const std::function<bool(const XWindow&)>& done) {
  for (auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
    auto window = read_window(display, id);
    if (!window || done(*window)) return;
  }
}

// A window manager may tell the window that it left full screen before it gives the window its
// windowed size back. The window then asks for its 800 x 600 itself, rather than fixing itself
// at the screen's size that it still has when the news comes.
TEST(ShellWindowManager, LeavingFullScreenBeforeTheSizeComesBackGivesTheWindowedSize) {
  auto windowed = leave_fullscreen_under_stand_in(
      [](auto& manager, const std::string& display, unsigned long id, auto&) {
        // Out of full screen, with the size the manager has not given back yet.
        manager.set_fullscreen(id, false);
        poll_window(display, id, 10s,
                    [](const XWindow& w) { return w.width == 800 && w.height == 600; });
        return std::string();
      });
  ASSERT_TRUE(windowed.has_value());
  EXPECT_EQ(windowed->width, 800);
  EXPECT_EQ(windowed->height, 600);
  EXPECT_TRUE(windowed->fixed_size) << "out of full screen the window cannot be resized";
}

// A window manager may also give the window back the size it had before full screen after the
// window took its windowed size: its own restore of the screen's size, late. The window stays
// fixed at its 800 x 600, rather than taking the restored size as its fixed size.
TEST(ShellWindowManager, ALateRestoreOfTheScreensSizeAfterFullScreenKeepsTheWindowedSize) {
  auto windowed = leave_fullscreen_under_stand_in(
      [](auto& manager, const std::string& display, unsigned long id, Reports& reports) {
        manager.set_fullscreen(id, false);
        if (!reports.wait_for("size", R"("800x600")", 15s)) return std::string("never 800x600");
        // The manager's late restore, which the window answers with its own size again.
        const size_t before = reports.count("size");
        manager.resize(id, 1280, 800);
        if (!reports.wait_for("size", R"("1280x800")", 15s, before)) {
          return std::string("the restore never came");
        }
        // This manager applies any size it is asked for; one that keeps to the window's size
        // hints, as window managers do, gives it back the size it is fixed at.
        poll_window(display, id, 3s, [](const XWindow& w) { return w.fixed_width != 800; });
        return std::string();
      });
  ASSERT_TRUE(windowed.has_value());
  ASSERT_TRUE(windowed->fixed_size) << "out of full screen the window cannot be resized";
  EXPECT_EQ(windowed->fixed_width, 800);
  EXPECT_EQ(windowed->fixed_height, 600);
}

// One run of the storage page in a process of its own, started by
// LocalStorageOutlivesTheProcess with the display, data folder and report file in its
// environment. It ends as the program does, at once after the run returns.
TEST(ShellStorageRun, DISABLED_OneRun) {
  const char* report_path = std::getenv("TAV_STORAGE_REPORT");
  ASSERT_NE(report_path, nullptr);
  shell::Builder builder;
  std::string before;
  builder.invoke_handler([&before](commands::Invoke& call) {
    if (call.command != "test_report") return false;
    auto value = commands::args::string(call, "value");
    if (value) before = *value;
    call.reply.resolve("null");
    return true;
  });
  auto status = builder.run(test_context(false, "storage.html"));
  {
    std::ofstream out(report_path);
    out << before;
  }
  std::_Exit(status.ok() ? *status : 2);
}

TEST_F(ShellWindow, LocalStorageOutlivesTheProcess) {
  std::vector<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    const auto report = data_.path() / ("storage-" + std::to_string(run) + ".json");
    Program child(
        "/proc/self/exe",
        {"--gtest_also_run_disabled_tests", "--gtest_filter=ShellStorageRun.DISABLED_OneRun"},
        {{"TAV_STORAGE_REPORT", report.string()}});
    auto status = child.wait_exit(60s);
    ASSERT_TRUE(status.has_value()) << child.out() << child.err();
    EXPECT_EQ(*status, 0) << child.out() << child.err();
    seen.push_back(read_file(report));
  }
  EXPECT_EQ(seen[0], R"({"before":null})");
  EXPECT_EQ(seen[1], "{\"before\":\"valor \u2713 1\"}");
}

}  // namespace
}  // namespace tav::test
