// The desktop command dispatcher without a window: names, argument reading, threads, answers.
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "db/db_fixture.h"
#include "db/db_handle.h"
#include "json/record.h"
#include "platform/blocking_pool.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// One call of the responder. The thread id is recorded where the answer was given, so a test can
// compare it with its own and tell an answer made inside the call from one made by a pool job.
struct Answer {
  bool ok;
  std::string text;
  std::thread::id thread;
};

// Everything the reply channel received for one call.
struct Answers {
  // Guards got, which a pool thread may fill while the test thread waits or counts.
  std::mutex mutex;
  std::condition_variable cv;
  // Keeps each answer instead of the latest one, so a call answered twice shows as a count of 2.
  std::vector<Answer> got;

  // The responder captures this object's address, so an Answers has to outlive any job that still
  // holds its responder.
  commands::Responder responder() {
    return commands::Responder([this](bool ok, std::string text) {
      std::lock_guard lock(mutex);
      got.push_back({ok, std::move(text), std::this_thread::get_id()});
      // Notified with the lock still held: a waiter cannot return from wait_first, and perhaps let
      // this object go, while notify_all is still using cv.
      cv.notify_all();
    });
  }
  // Returns a copy of the first answer, or nullopt when the limit passes without one. The
  // predicate is tested before sleeping, so an answer given earlier, inside the call itself, is
  // returned at once.
  std::optional<Answer> wait_first(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, limit, [&] { return !got.empty(); })) return std::nullopt;
    return got.front();
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

// Both overrides do nothing, so a command that emits an event or asks the application to exit has
// no effect on the test process.
class FakeApp : public commands::AppHandle {
 public:
  void emit(const std::string&, const std::string&) override {}
  void exit(int) override {}
};

// A task pool whose jobs wait until the test lets them run.
struct GatedPool {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  // The returned function only queues the job and comes back, which lets a test look at the moment
  // between the call and its background work. It captures this pool, which must outlive it.
  commands::Spawn spawn() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    };
  }
  size_t pending() {
    std::lock_guard lock(mutex);
    return jobs.size();
  }
  // Destroys the held jobs without running them.
  void drop() {
    // Declared before the lock, so it is destroyed after the lock is released. Destroying a job
    // can trigger its last answer, and that code then runs without the pool's mutex held.
    std::deque<std::function<void()>> gone;
    std::lock_guard lock(mutex);
    gone.swap(jobs);
  }
  // Runs the held jobs on another thread and waits for them.
  void release() {
    std::deque<std::function<void()>> run;
    {
      // The jobs are moved out under the lock but run without it, so a job that queues another
      // does not block on this mutex. Such a new job stays pending until the next release().
      std::lock_guard lock(mutex);
      run.swap(jobs);
    }
    // A new thread has an id different from the caller's, which the thread checks rely on. The
    // join means that whatever the jobs answered is already recorded when release() returns. With
    // nothing queued the thread simply ends, so calling this after a command that answered inside
    // its call does no harm.
    std::thread([&] {
      for (auto& job : run) job();
    }).join();
  }
};

// Tests send traffic only to loopback: an update address the update rules refuse before any
// download, and the connectivity probe (which reaches the internet) never run.
constexpr const char* kLoopbackUpdate = R"({"downloadUrl":"http://127.0.0.1:9/x.msi"})";

// Googletest builds a new fixture for each test, so each one starts with its own migrated database
// and an empty pool. Tests send commands through call() or answer_of() and look at the database
// itself through handle_.
class Dispatcher : public ::testing::Test {
 protected:
  // The state is filled while still mutable and then kept as a pointer to const, the form an
  // Invoke receives. Commands find the database there, not in their arguments.
  Dispatcher() : handle_(open_migrated()) {
    auto state = std::make_shared<commands::ManagedState>();
    state->put(handle_);
    state_ = state;
  }

  db::Connection open_migrated() {
    db::Connection conn = open_test_db(dir_);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns a connection.
    EXPECT_TRUE(db::run_migrations(conn).ok());
    return conn;
  }

  // Dispatches `name` with the argument object `args_json`; returns whether it was handled.
  bool call(const std::string& name, const std::string& args_json, Answers& answers,
            commands::Spawn spawn = nullptr) {
    // Parsed here so that a mistyped argument text in a test is reported with that text, before
    // any command sees it.
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    // Without a spawn of its own a call uses the gated pool, so background work stays queued until
    // the test calls release() or drop(). The Invoke is a local that ends with this function,
    // while a queued job runs later; the job must therefore own what it needs and not refer back
    // to it.
    commands::Invoke invoke{name,   args.take(), answers.responder(),
                            state_, app_,        spawn ? spawn : pool_.spawn()};
    return commands::dispatch_command(invoke);
  }

  // Dispatches and runs any background part; the one answer the call got.
  Answer answer_of(const std::string& name, const std::string& args_json) {
    Answers answers;
    EXPECT_TRUE(call(name, args_json, answers)) << name;
    // Needed for commands that went to the pool; for one that answered inside its call the queue
    // is empty and this changes nothing.
    pool_.release();
    auto first = answers.wait_first();
    EXPECT_TRUE(first.has_value()) << name << " got no answer";
    // release() has joined its thread by now, so a second answer from the same job would already
    // be counted.
    EXPECT_EQ(answers.count(), 1u) << name;
    // A missing answer becomes a failed one with its own text, so the caller's comparisons fail
    // normally instead of reading an empty optional.
    return first.value_or(Answer{false, "no answer", {}});
  }

  // The order of these members matters. dir_ comes first because initialising handle_ calls
  // open_migrated(), which opens the database in it, and members are destroyed in reverse, so the
  // directory goes after the handle. pool_ comes last, so jobs still queued are destroyed while
  // the state and the application still exist.
  TempDir dir_;
  db::DbHandle handle_;
  std::shared_ptr<const commands::ManagedState> state_;
  std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
  GatedPool pool_;
};

// What a stored bill's answer looks like: the new row's id and the bill's two keys.
const std::regex kSavedBill(
    R"(\{"registerId":\d+,"localId":"register_\d{13}_t1_\d{16}","ordersHash":"[A-Za-z0-9+/]{40}"\})");

// The update refusal of an installer address off the update host.
constexpr const char* kUpdateRefused =
    "Dominio no permitido. Solo se permiten descargas de updates.tavolerina.com";

// One table's open order, its keys in the page's order.
constexpr const char* kOpenOrderArgs =
    R"({"tableId":"1","order":"{\"tableId\":\"1\",\"tableName\":\"Mesa 1\",\"pax\":2}"})";

// Compared as text, so the order of the keys and the absence of spaces are part of what is
// checked.
constexpr const char* kVersionAnswer = R"({"product_name":"Tavolerina Admin","version":"1.0.1"})";

TEST_F(Dispatcher, GetAppVersionAnswersTheFixedObject) {
  Answer a = answer_of("get_app_version", "{}");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, kVersionAnswer);
}

TEST_F(Dispatcher, GetAppVersionAnswersWhenTheHandleIsPoisoned) {
  poison(handle_);
  // Makes sure the poisoning took effect; otherwise the test would pass without showing that the
  // version needs no database.
  ASSERT_TRUE(handle_.poisoned());
  Answer a = answer_of("get_app_version", R"({"db":1})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, kVersionAnswer);
}

TEST_F(Dispatcher, NamesMatchExactlyAndCaseSensitively) {
  // Near misses of real names: other case, one letter short or long, spaces around, a hyphen,
  // camel case, a singular, a digit added, and the empty name. Any trimming, case folding or
  // prefix matching in the lookup would let one through.
  for (const char* name :
       {"get_App_version", "GET_APP_VERSION", "get_app_versio", "get_app_versionx",
        " get_app_version", "get_app_version ", "get-app-version", "", "getPrinters", "get_printer",
        "check_internet_connectivity2"}) {
    Answers answers;
    commands::Invoke invoke{name, json::Value::object(), answers.responder(), state_,
                            app_, pool_.spawn()};
    // An unknown name has to leave no trace: false is returned, no job is queued and the reply is
    // unused, so the layer above can still give its own rejection.
    EXPECT_FALSE(commands::dispatch_command(invoke)) << name;
    EXPECT_EQ(pool_.pending(), 0u) << name;
    EXPECT_FALSE(invoke.reply.answered()) << name << " must be left to the desktop layer to reject";
  }
}

TEST_F(Dispatcher, EveryCommandIsHandledAndAnsweredExactlyOnce) {
  const std::string save_args =
      R"({"tableId":"t1","tableName":"Mesa 1","cartItems":"[]","paymentHistoryJson":"[]",)"
      R"("subtotal":10,"iva":2.1,"total":12.1})";
  // Each command's own answer on an empty catalogue and queue.
  struct Call {
    // The name may repeat: get_register_orders stands in the list three times, for an unknown id,
    // a wrong type and a missing key.
    std::string name;
    std::string args;
    bool ok;
    std::string answer;  // empty: a stored bill's answer
  };
  // The calls share one database and run in this order, so some answers depend on earlier rows.
  // The registers are listed while the queue is still empty, before a bill is saved. Near the end,
  // save_open_order stores table 1, load and list give it back, import answers false because that
  // table already has an order, and remove clears it. The registers answer is a JSON string that
  // itself holds JSON, hence its escaped quotes.
  const std::vector<Call> calls = {
      {"get_printers", "{}", true, "[]"},
      {"get_app_version", "{}", true, kVersionAnswer},
      {"get_establishment", "{}", true, "null"},
      {"get_all_registers", "{}", true, R"("{\"count\":0,\"registers\":[]}")"},
      {"get_printer_config", "{}", false, "No hay impresoras configuradas: Query returned no rows"},
      {"get_zones_with_tables", "{}", true, "[]"},
      {"save_order_and_payment", save_args, true, ""},
      {"get_available_printers", "{}", true, "[]"},
      {"download_and_run_update", kLoopbackUpdate, false, kUpdateRefused},
      {"get_menus_with_sections", "{}", true, "[]"},
      {"get_register_orders", R"({"registerId":7})", false, "No existe el ticket 7"},
      {"get_register_orders", R"({"registerId":"7"})", false,
       "invalid args `registerId` for command `get_register_orders`: invalid type: string "
       "\"7\", expected i64"},
      {"get_register_orders", "{}", false,
       "invalid args `registerId` for command `get_register_orders`: command "
       "get_register_orders missing required key registerId"},
      {"save_open_order", kOpenOrderArgs, true, "null"},
      {"load_open_order", R"({"tableId":"1"})", true,
       R"({"tableId":"1","tableName":"Mesa 1","pax":2})"},
      {"list_open_orders", "{}", true, R"([{"tableId":"1","tableName":"Mesa 1","pax":2}])"},
      {"import_open_order", kOpenOrderArgs, true, "false"},
      {"remove_open_order", R"({"tableId":"1"})", true, "null"},
  };
  for (const Call& c : calls) {
    Answer a = answer_of(c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.name << ": " << a.text;
    // A stored bill's answer contains generated ids, so it is matched against a pattern instead of
    // a fixed text.
    if (c.answer.empty()) {
      EXPECT_TRUE(std::regex_match(a.text, kSavedBill)) << c.name << ": " << a.text;
    } else {
      EXPECT_EQ(a.text, c.answer) << c.name;
    }
  }
  // The probe is handled and moved to the pool; a task that ends without running still
  // answers once.
  Answers probe;
  // Kept apart from the list because answer_of() would run the job, and this one would reach the
  // internet.
  ASSERT_TRUE(call("check_internet_connectivity", "{}", probe));
  EXPECT_EQ(pool_.pending(), 1u);
  EXPECT_EQ(probe.count(), 0u);
  pool_.drop();
  // drop() destroys the job on this thread, so the answer is already there without waiting. ASSERT
  // stops the test before got[0] is read from an empty vector.
  ASSERT_EQ(probe.count(), 1u);
  EXPECT_EQ(probe.got[0].text, commands::kNoAnswer);
}

// The till's own calls, as its page sends them (ui/src/till/tillCommands.calls.json, which the
// UI's test of its commands holds against the page): every one is a command of this dispatcher
// whose arguments it reads, and each answers, in the file's order, on an empty catalogue.
TEST_F(Dispatcher, EveryCallOfTheTillIsACommandWhoseArgumentsItReads) {
  // The path comes from a macro set by the build, so a moved or missing file fails at the next
  // line with its path.
  std::ifstream in(TAV_TILL_CALLS);
  ASSERT_TRUE(in) << TAV_TILL_CALLS;
  std::stringstream text;
  text << in.rdbuf();
  auto calls = json::parse(text.str());
  ASSERT_TRUE(calls.ok()) << calls.error().message();
  ASSERT_TRUE(calls->is_array());
  // With an empty array the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(calls->empty());
  for (const json::Value& c : *calls) {
    const std::string name = c.at("command").get<std::string>();
    Answers answers;
    // call() takes its arguments as text, so the parsed object is written out again. The calls
    // share the fixture's database, so what one stores is there for those after it.
    ASSERT_TRUE(call(name, json::write(c.at("args")), answers)) << name << " is no command";
    pool_.release();
    auto answer = answers.wait_first();
    ASSERT_TRUE(answer.has_value()) << name << " got no answer";
    // Only success is required here; the answer's content is not compared, just shown on failure.
    EXPECT_TRUE(answer->ok) << name << ": " << answer->text;
  }
}

TEST_F(Dispatcher, ExtraKeysAndAPageSentDbAreIgnored) {
  // The handle comes from the managed state, so a string sent as "db" is not taken for it. The
  // numeric tableId does no harm either: this command reads no such argument, so its type is not
  // checked.
  Answer a = answer_of("get_printers", R"({"db":"not a handle","extra":[1,2],"tableId":5})");
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "[]");
}

TEST_F(Dispatcher, DatabaseCommandWithoutManagedStateIsRejected) {
  // Replaces the fixture's state with an empty one, so the command is known but finds no database.
  // The call is still handled and queued; the rejection is its answer, not a false return.
  state_ = std::make_shared<commands::ManagedState>();
  Answer a = answer_of("get_zones_with_tables", "{}");
  EXPECT_FALSE(a.ok);
  // Only the beginning of the message is compared; what follows it is left open.
  EXPECT_EQ(a.text.rfind("state not managed for field `db` on command `get_zones_with_tables`", 0),
            0u)
      << a.text;
}

// A complete, valid argument object with `change` applied: keys set to new raw JSON values,
// or removed when the value is empty.
std::string save_args(std::vector<std::pair<std::string, std::string>> change) {
  // Starts from arguments that are accepted as they stand, so a case's outcome comes from its own
  // change alone.
  json::Value v = json::Value::object();
  v["tableId"] = "t1";
  v["tableName"] = "Mesa 1";
  v["cartItems"] = "[]";
  v["paymentHistoryJson"] = "[]";
  v["subtotal"] = 10.0;
  v["iva"] = 2.1;
  v["total"] = 12.1;
  for (auto& [key, raw] : change) {
    // Empty means the key is absent, which differs from the raw text null: removing tableName
    // gives "missing required key", while null gives "invalid type: null".
    if (raw.empty()) {
      v.erase(key);
    } else {
      // The values are raw JSON, so a case controls the exact type: 12 is an integer, 2.5 a
      // fraction and "\"12\"" a string. The text has to be valid JSON, since the result is taken
      // without a check.
      v[key] = json::parse(raw).take();
    }
  }
  return json::write(v);
}

TEST_F(Dispatcher, SaveOrderArgumentsAreReadInOrderAndTheFirstBadOneRejects) {
  const std::string pre = "invalid args `";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> change;
    std::string error;  // empty: runs
  };
  // Errors follow the order in which the command reads its arguments, not the order of a case's
  // changes. With tableName 7 and total missing, tableName is reported; with concept [] listed
  // before tip "x", tip is. For paxOnTable, 2147483647 and -2147483648 are accepted, one step
  // beyond either end is an "invalid value", and 2.5 is an "invalid type". A whole number is
  // accepted where f64 is expected, and an optional key may be null or absent.
  const std::vector<Case> cases = {
      {"complete", {}, ""},
      {"whole number subtotal", {{"subtotal", "12"}}, ""},
      {"negative and fractional totals", {{"total", "-0.5"}, {"iva", "0"}}, ""},
      {"optional keys given",
       {{"tip", "1.5"}, {"paxOnTable", "4"}, {"registerBy", "\"Ana\""}, {"concept", "\"Cena\""}},
       ""},
      {"optional keys null",
       {{"tip", "null"}, {"paxOnTable", "null"}, {"registerBy", "null"}, {"concept", "null"}},
       ""},
      {"paxOnTable at the i32 ends", {{"paxOnTable", "2147483647"}}, ""},
      {"paxOnTable at the i32 low end", {{"paxOnTable", "-2147483648"}}, ""},
      {"tableId missing",
       {{"tableId", ""}},
       pre + "tableId` for command `save_order_and_payment`: command save_order_and_payment "
             "missing required key tableId"},
      {"snake_case key not recognised",
       {{"tableId", ""}, {"table_id", "\"t1\""}},
       pre + "tableId` for command `save_order_and_payment`: command save_order_and_payment "
             "missing required key tableId"},
      {"first bad argument wins",
       {{"tableName", "7"}, {"cartItems", "[]"}, {"total", ""}},
       pre + "tableName` for command `save_order_and_payment`: invalid type: integer `7`, "
             "expected a string"},
      {"cartItems as an array",
       {{"cartItems", "[{\"itemId\":\"a\"}]"}},
       pre + "cartItems` for command `save_order_and_payment`: invalid type: sequence, expected a "
             "string"},
      {"paymentHistoryJson as an object",
       {{"paymentHistoryJson", "{}"}},
       pre + "paymentHistoryJson` for command `save_order_and_payment`: invalid type: map, "
             "expected a string"},
      {"required string null",
       {{"tableName", "null"}},
       pre + "tableName` for command `save_order_and_payment`: invalid type: null, expected a "
             "string"},
      {"subtotal as a string",
       {{"subtotal", "\"12\""}},
       pre + "subtotal` for command `save_order_and_payment`: invalid type: string \"12\", "
             "expected f64"},
      {"iva missing",
       {{"iva", ""}},
       pre + "iva` for command `save_order_and_payment`: command save_order_and_payment missing "
             "required key iva"},
      {"tip as a boolean",
       {{"tip", "true"}},
       pre +
           "tip` for command `save_order_and_payment`: invalid type: boolean `true`, expected f64"},
      {"paxOnTable with a fraction",
       {{"paxOnTable", "2.5"}},
       pre +
           "paxOnTable` for command `save_order_and_payment`: invalid type: floating point `2.5`, "
           "expected i32"},
      {"paxOnTable above i32",
       {{"paxOnTable", "2147483648"}},
       pre +
           "paxOnTable` for command `save_order_and_payment`: invalid value: integer `2147483648`, "
           "expected i32"},
      {"paxOnTable below i32",
       {{"paxOnTable", "-2147483649"}},
       pre + "paxOnTable` for command `save_order_and_payment`: invalid value: integer "
             "`-2147483649`, expected i32"},
      {"registerBy as a number",
       {{"registerBy", "3"}},
       pre + "registerBy` for command `save_order_and_payment`: invalid type: integer `3`, "
             "expected a string"},
      {"concept as an array with an earlier bad tip",
       {{"concept", "[]"}, {"tip", "\"x\""}},
       pre + "tip` for command `save_order_and_payment`: invalid type: string \"x\", expected f64"},
  };
  for (const Case& c : cases) {
    Answer a = answer_of("save_order_and_payment", save_args(c.change));
    // An accepted case stores one more bill in the same database; the cases do not depend on how
    // many are there.
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.text;
      EXPECT_TRUE(std::regex_match(a.text, kSavedBill)) << c.name << ": " << a.text;
    } else {
      EXPECT_FALSE(a.ok) << c.name;
      EXPECT_EQ(a.text, c.error) << c.name;
    }
  }
}

TEST_F(Dispatcher, OpenOrderArgumentsAreReadInOrderAndTheFirstBadOneRejects) {
  const std::string pre = "invalid args `";
  struct Case {
    const char* command;
    const char* args;
    std::string error;
  };
  // In the second case both arguments are wrong, 1 for tableId and 5 for order, and the error
  // names tableId because it is read first. An order given as an object is refused too: it has to
  // be a string that holds JSON.
  const std::vector<Case> cases = {
      {"save_open_order", R"({"order":"{}"})",
       pre + "tableId` for command `save_open_order`: command save_open_order missing required "
             "key tableId"},
      {"save_open_order", R"({"tableId":1,"order":5})",
       pre + "tableId` for command `save_open_order`: invalid type: integer `1`, expected a "
             "string"},
      {"save_open_order", R"({"tableId":"1","order":{"tableId":"1"}})",
       pre + "order` for command `save_open_order`: invalid type: map, expected a string"},
      {"import_open_order", R"({"tableId":"1"})",
       pre + "order` for command `import_open_order`: command import_open_order missing "
             "required key order"},
      {"load_open_order", R"({"table_id":"1"})",
       pre + "tableId` for command `load_open_order`: command load_open_order missing required "
             "key tableId"},
      {"remove_open_order", R"({"tableId":null})",
       pre + "tableId` for command `remove_open_order`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    Answer a = answer_of(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.text, c.error) << c.command << " " << c.args;
  }
  // Locked only after the loop. answer_of() joins the thread that runs the command, so calling it
  // with this guard held would leave that thread waiting for the database and the test waiting for
  // that thread.
  auto guard = handle_.lock();
  ASSERT_TRUE(guard.ok());
  // No rejected command may have written a row before it refused.
  EXPECT_EQ(scalar(guard->conn(), "SELECT COUNT(*) FROM open_orders"), "0");
}

TEST_F(Dispatcher, APaidBillSettlesItsTablesOpenOrderWhenAsked) {
  // The guard lives only inside the lambda, so the database is free again before the next command
  // is run.
  auto rows = [&] {
    auto guard = handle_.lock();
    EXPECT_TRUE(guard.ok());
    return query(guard->conn(), "SELECT table_id, order_data FROM open_orders ORDER BY table_id");
  };
  ASSERT_TRUE(answer_of("save_open_order", kOpenOrderArgs).ok);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> change;
    std::string error;  // empty: stored
    // The whole expected content of open_orders after the case, as pairs of table id and stored
    // text.
    std::vector<std::vector<std::string>> after;
  };
  const std::string one = R"({"tableId":"1","tableName":"Mesa 1","pax":2})";
  // Differs from the first record only in pax, 1 instead of 2, which is enough to tell a replaced
  // record from an untouched one.
  const std::string rest = R"({"tableId":"1","tableName":"Mesa 1","pax":1})";
  // The cases build on each other, so their order matters. Table 1 starts with pax 2 and keeps it
  // when the settle keys are missing or null. The third case replaces the record with pax 1, the
  // two refusals leave that in place, and the last case gives a table but no remaining order,
  // which removes the row. The remaining order goes through to_text because it travels as a JSON
  // string, not as an object.
  const std::vector<Case> cases = {
      {"without the keys: left alone", {}, "", {{"1", one}}},
      {"null keys: left alone",
       {{"settleTableId", "null"}, {"remainingOrder", "null"}},
       "",
       {{"1", one}}},
      {"the rest of the lines",
       {{"settleTableId", R"("1")"}, {"remainingOrder", json::to_text(rest)}},
       "",
       {{"1", rest}}},
      {"a remaining record without its table",
       {{"remainingOrder", R"("{\"tableId\":\"1\"}")"}},
       "invalid args `remainingOrder` for command `save_order_and_payment`: given without "
       "settleTableId",
       {{"1", rest}}},
      {"a table id that is a number",
       {{"settleTableId", "1"}},
       "invalid args `settleTableId` for command `save_order_and_payment`: invalid type: "
       "integer `1`, expected a string",
       {{"1", rest}}},
      {"no lines left", {{"settleTableId", R"("1")"}}, "", {}},
  };
  for (const Case& c : cases) {
    Answer a = answer_of("save_order_and_payment", save_args(c.change));
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.text;
      EXPECT_TRUE(std::regex_match(a.text, kSavedBill)) << c.name << ": " << a.text;
    } else {
      EXPECT_FALSE(a.ok) << c.name;
      EXPECT_EQ(a.text, c.error) << c.name;
    }
    // Checked after refusals as well, since a refused bill must leave the open order as it was.
    EXPECT_EQ(rows(), c.after) << c.name;
  }
}

// A bill names its table by the id its bills carry (the external id, or "local_" and the local
// id for a table without one); the open order it settles is keyed by the local id.
TEST_F(Dispatcher, APaidBillSettlesOnlyItsOwnTable) {
  {
    // The guard ends with this block, before any command needs the database. Tables 1 and 2 get
    // external ids t1 and t2, and table 3 has none, so its bills say local_3. Ids 7 and 9 are left
    // out on purpose: they play the tables that are not in the catalogue.
    auto guard = handle_.lock();
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(guard->conn()
                    .exec("INSERT INTO establishments (id, external_id, name, slug_name, cif, "
                          "address, invoice_address, business, created_at, updated_at) VALUES "
                          "(1, 'e1', 'Bar', 'bar', 'C', '', '', 'restaurant', 0, 0);"
                          "INSERT INTO zones (id, external_id, name, establishment_id, created_at, "
                          "updated_at) VALUES (1, 'z1', 'Sala', 1, 0, 0);"
                          "INSERT INTO tables (id, external_id, name, pay_type, zone_id, "
                          "created_at, updated_at) VALUES (1, 't1', 'Mesa 1', 'mixed', 1, 0, 0), "
                          "(2, 't2', 'Mesa 2', 'mixed', 1, 0, 0), "
                          "(3, NULL, 'Barra', 'mixed', 1, 0, 0)")
                    .ok());
  }
  // Each kept order names its table as the till does: by the table's name at the time.
  auto open_order = [&](const std::string& table) {
    json::Value order = json::Value::object();
    order["tableId"] = table;
    // Table 3 is called Barra, as in the catalogue, and the others "Mesa" and their id. For table
    // 9 this name is the one link left between its order and a bill, so the cases below depend on
    // it.
    order["tableName"] = table == "3" ? "Barra" : "Mesa " + table;
    json::Value v = json::Value::object();
    v["tableId"] = table;
    v["order"] = json::write(order);
    return answer_of("save_open_order", json::write(v)).ok;
  };
  // Returns a single value as text, so it serves for the joined list of tables as well as for the
  // row count.
  auto count = [&](const char* sql) {
    auto guard = handle_.lock();
    EXPECT_TRUE(guard.ok());
    return scalar(guard->conn(), sql);
  };
  struct Case {
    const char* name;
    const char* table_id;
    const char* table_name;
    const char* settle;
    std::string error;   // empty: stored
    const char* orders;  // the tables with an open order afterwards
    // Defaults to nothing, so a case without remaining lines simply leaves the field out.
    std::optional<std::string> remaining = std::nullopt;
  };
  const std::string refused = "Error liberando mesa: la mesa ";
  // A bill for t1 that settles "2" is refused, because t1 is the external id of local table 1;
  // local_3 may settle "3" in the same way. The id is compared as written, so "01" does not pass
  // for "1". For a table outside the catalogue the names decide: the order under 9 says Mesa 9, so
  // a bill for t9 with that name frees it, while t8 with Mesa 8 does not. With t8 and "7" there is
  // no kept order, and the remaining record's own name, Mesa 7, does not match.
  const std::vector<Case> cases = {
      {"another table of the catalogue", "t1", "Mesa 1", "2",
       refused + R"("2" no es la mesa del ticket "t1")", "1,2,3,9"},
      {"a table without an external id, by another's bill", "t1", "Mesa 1", "3",
       refused + R"("3" no es la mesa del ticket "t1")", "1,2,3,9"},
      {"another table, by the bill of one without an external id", "local_3", "Barra", "1",
       refused + R"("1" no es la mesa del ticket "local_3")", "1,2,3,9"},
      {"its own local id written otherwise", "t1", "Mesa 1", "01",
       refused + R"("01" no es la mesa del ticket "t1")", "1,2,3,9"},
      {"an order without a table, by the bill of a standing table", "t1", "Mesa 1", "9",
       refused + R"("9" no es la mesa del ticket "t1")", "1,2,3,9"},
      {"a removed table's local bill id naming another table", "local_7", "Mesa 9", "9",
       refused + R"("9" no es la mesa del ticket "local_7")", "1,2,3,9"},
      // Neither stands in the catalogue, and the order it would free names another table.
      {"an order without a table, by the bill of another that never stood", "t8", "Mesa 8", "9",
       refused + R"("9" no es la mesa del ticket "t8")", "1,2,3,9"},
      {"as above, leaving lines on it", "t8", "Mesa 8", "9",
       refused + R"("9" no es la mesa del ticket "t8")", "1,2,3,9",
       R"({"tableId":"9","tableName":"Mesa 9"})"},
      {"a table that never stood, leaving lines on a table without an order", "t8", "Mesa 8", "7",
       refused + R"("7" no es la mesa del ticket "t8")", "1,2,3,9",
       R"({"tableId":"7","tableName":"Mesa 7"})"},
      {"its own table", "t1", "Mesa 1", "1", "", "2,3,9"},
      {"its own table without an external id", "local_3", "Barra", "3", "", "1,2,9"},
      // A push took the table away while it was being paid: its order stays under its old id,
      // and names the table as the bill does.
      {"a table removed meanwhile", "t9", "Mesa 9", "9", "", "1,2,3"},
      {"a table removed meanwhile, leaving lines on it", "t9", "Mesa 9", "9", "", "1,2,3,9",
       R"({"tableId":"9","tableName":"Mesa 9"})"},
      {"a table without an external id removed meanwhile", "local_9", "Mesa 9", "9", "", "1,2,3"},
      // Nothing kept and nothing left: the settle changes nothing.
      {"a removed table without an order", "t7", "Mesa 7", "7", "", "1,2,3,9"},
  };
  // Bills are not removed between the cases, so the expected number of rows grows with each
  // accepted one: 0 through the nine refusals, then up to 6 at the end.
  int stored = 0;
  for (const Case& c : cases) {
    // Keeps the four orders again before each case, which brings back a settled one and overwrites
    // any lines left on it. Each case thus starts from 1,2,3,9. Table 7 gets none, which two cases
    // need.
    for (const char* table : {"1", "2", "3", "9"}) {
      ASSERT_TRUE(open_order(table));
    }
    std::vector<std::pair<std::string, std::string>> change = {
        {"tableId", json::to_text(std::string(c.table_id))},
        {"tableName", json::to_text(std::string(c.table_name))},
        {"settleTableId", json::to_text(std::string(c.settle))}};
    // Without this key the settle removes the order; with it the table keeps an order made of the
    // remaining lines.
    if (c.remaining) change.emplace_back("remainingOrder", json::to_text(*c.remaining));
    Answer a = answer_of("save_order_and_payment", save_args(change));
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.text;
      ++stored;
    } else {
      EXPECT_FALSE(a.ok) << c.name;
      EXPECT_EQ(a.text, c.error) << c.name;
    }
    // The rows are sorted in the inner query because group_concat alone promises no order, and the
    // result is compared as one string.
    EXPECT_EQ(count("SELECT group_concat(table_id, ',') FROM (SELECT table_id FROM open_orders "
                    "ORDER BY table_id)"),
              c.orders)
        << c.name;
    // The bill and the settle stand or fall together: a refused settle must not leave its bill in
    // the queue.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_registers"), std::to_string(stored)) << c.name;
  }
}

TEST_F(Dispatcher, RejectedSaveStoresNothing) {
  Answer a = answer_of("save_order_and_payment", save_args({{"tableId", ""}}));
  EXPECT_FALSE(a.ok);
  // Taken after the command has finished, since a job waiting for this lock would never let
  // answer_of() return.
  auto guard = handle_.lock();
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(scalar(guard->conn(), "SELECT COUNT(*) FROM pending_registers"), "0");
}

TEST_F(Dispatcher, BackgroundCommandsLeaveTheCallAndAnswerFromTheTask) {
  for (const char* name : {"check_internet_connectivity", "download_and_run_update"}) {
    const bool probe = std::string(name) == "check_internet_connectivity";
    Answers background;
    // Both commands get the same arguments. The probe is handled even with a downloadUrl it has no
    // use for.
    ASSERT_TRUE(call(name, kLoopbackUpdate, background));
    EXPECT_EQ(background.count(), 0u) << name << " must not run inside the call";
    EXPECT_EQ(pool_.pending(), 1u) << name;

    // The version made after it answers at once, inside its own call.
    Answers version;
    // Made while the other command's job is still queued, so an answer here shows that the version
    // does not wait its turn in the pool.
    ASSERT_TRUE(call("get_app_version", "{}", version));
    ASSERT_EQ(version.count(), 1u);
    EXPECT_EQ(version.got[0].thread, std::this_thread::get_id());
    EXPECT_EQ(background.count(), 0u);

    // The probe's job is destroyed instead of run, because running it would leave the loopback.
    // Its single answer then comes from the drop.
    if (probe) {
      pool_.drop();
      EXPECT_EQ(background.count(), 1u);
      continue;
    }
    pool_.release();
    auto a = background.wait_first();
    ASSERT_TRUE(a.has_value()) << name;
    // The call was made on this thread, so a different id proves that the job gave the answer.
    EXPECT_NE(a->thread, std::this_thread::get_id()) << name;
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, kUpdateRefused);
    EXPECT_EQ(background.count(), 1u);
  }
}

// Every command that touches the database leaves the call (the UI thread) for the pool, with
// its arguments unread, and answers once from there.
TEST_F(Dispatcher, DatabaseCommandsRunOnThePoolAndAnswerFromThere) {
  // The second save has no tableId. It is queued like the others, so even a missing argument is
  // found on the pool and not inside the call. The texts are not compared here, only where and how
  // often each command answers.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"get_printers", "{}"},
      {"get_establishment", "{}"},
      {"get_all_registers", "{}"},
      {"get_printer_config", "{}"},
      {"get_zones_with_tables", "{}"},
      {"save_order_and_payment", save_args({})},
      {"save_order_and_payment", save_args({{"tableId", ""}})},
      {"get_available_printers", "{}"},
      {"get_menus_with_sections", "{}"},
  };
  for (const auto& [name, args] : commands) {
    Answers answers;
    ASSERT_TRUE(call(name, args, answers)) << name;
    EXPECT_EQ(answers.count(), 0u) << name << " must not run inside the call";
    // Exactly one job for each call; release() empties the queue, so the count starts from 0 again
    // for the next command.
    EXPECT_EQ(pool_.pending(), 1u) << name;
    pool_.release();
    auto a = answers.wait_first();
    ASSERT_TRUE(a.has_value()) << name;
    EXPECT_NE(a->thread, std::this_thread::get_id()) << name;
    EXPECT_EQ(answers.count(), 1u) << name;
  }
  // A task dropped unrun still answers its call once.
  Answers dropped;
  ASSERT_TRUE(call("get_menus_with_sections", "{}", dropped));
  pool_.drop();
  // The answer is made while drop() destroys the job, so no waiting is needed.
  ASSERT_EQ(dropped.count(), 1u);
  EXPECT_EQ(dropped.got[0].text, commands::kNoAnswer);
}

// While the database is held (a catalogue import, say), the calls return at once and the
// version still answers; each waiting command answers once the lock is free.
TEST_F(Dispatcher, CommandsWaitingForTheDatabaseDoNotHoldTheCaller) {
  // A real pool this time, since the commands have to block on the lock while the test goes on.
  // The spawn function refers to it, so it is declared first and outlives it.
  platform::BlockingPool pool;
  commands::Spawn spawn = [&pool](std::function<void()> job) { pool.submit(std::move(job)); };
  Answers zones;
  Answers save;
  {
    // Held by the test thread until the end of this block, so both queued commands must wait for
    // it.
    auto held = handle_.lock();
    ASSERT_TRUE(held.ok());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(call("get_zones_with_tables", "{}", zones, spawn));
    ASSERT_TRUE(call("save_order_and_payment", save_args({}), save, spawn));
    Answers version;
    ASSERT_TRUE(call("get_app_version", "{}", version, spawn));
    // The limit covers the three calls together. A call that took the lock on this thread would
    // not return at all, because this same thread holds it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(version.count(), 1u);
    // Gives the pool threads time to reach the lock; without the pause the zero counts could just
    // mean that the jobs had not started.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(zones.count(), 0u);
    EXPECT_EQ(save.count(), 0u);
  }
  // The guard is gone by now, so both jobs can finish. They are waited for one by one, with no
  // assumption about which gets the lock first.
  auto z = zones.wait_first();
  auto s = save.wait_first();
  ASSERT_TRUE(z.has_value() && s.has_value());
  EXPECT_EQ(z->text, "[]");
  EXPECT_TRUE(std::regex_match(s->text, kSavedBill)) << s->text;
  // An idle pool means that both jobs have ended, so a second answer would already be in the
  // counts below. The two Answers are also destroyed before the pool, and no job may still be
  // using them then.
  EXPECT_TRUE(pool.wait_until_idle(5s));
  EXPECT_EQ(zones.count(), 1u);
  EXPECT_EQ(save.count(), 1u);
}

TEST_F(Dispatcher, UpdateArgumentsAreReadInsideTheTask) {
  const std::string pre = "invalid args `downloadUrl` for command `download_and_run_update`: ";
  // The second case sends download_url in snake case, which counts as a missing key and not as
  // another spelling.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", pre + "command download_and_run_update missing required key downloadUrl"},
      {R"({"download_url":"http://127.0.0.1:9/a.msi"})",
       pre + "command download_and_run_update missing required key downloadUrl"},
      {R"({"downloadUrl":5})", pre + "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, error] : cases) {
    Answers answers;
    ASSERT_TRUE(call("download_and_run_update", args, answers));
    // The arguments are already wrong at this point, yet nothing has been answered: they are read
    // when the job runs, and the error comes from there.
    EXPECT_EQ(answers.count(), 0u) << args;
    pool_.release();
    auto a = answers.wait_first();
    ASSERT_TRUE(a.has_value());
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, error);
  }
}

TEST_F(Dispatcher, BackgroundCommandsRunConcurrentlyOnARealPool) {
  platform::BlockingPool pool;
  commands::Spawn spawn = [&pool](std::function<void()> job) { pool.submit(std::move(job)); };
  // Held by pointer because an Answers contains a mutex and cannot be moved, and because each
  // responder keeps its address while the vector grows.
  std::vector<std::unique_ptr<Answers>> all;
  for (int i = 0; i < 8; ++i) {
    all.push_back(std::make_unique<Answers>());
    // The address is refused before any download, so eight of these can run at once without
    // traffic. Each call has its own Answers, so an answer sent to the wrong call would leave one
    // without and another with two.
    ASSERT_TRUE(call("download_and_run_update", kLoopbackUpdate, *all.back(), spawn));
  }
  // Waited for in the order of the calls, though the jobs may finish in any order; an answer that
  // came earlier is returned at once.
  for (auto& answers : all) {
    auto a = answers->wait_first();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->text, kUpdateRefused);
    EXPECT_EQ(answers->count(), 1u);
  }
}

}  // namespace
}  // namespace tav::test
