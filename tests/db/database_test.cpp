// Opening the file: a connection setting that SQLite refuses is said on the console, and the
// connection still opens.
#include "db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "support/console_capture.h"

namespace tav::test {
namespace {

// While it lives, every connection opened in the process is refused the setting of one pragma,
// as an authorizer that SQLite loads into each new connection refuses it.
class RefusedPragma {
 public:
  explicit RefusedPragma(std::string pragma) {
    refused() = std::move(pragma);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
  }
  ~RefusedPragma() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
    refused().clear();
  }
  RefusedPragma(const RefusedPragma&) = delete;
  RefusedPragma& operator=(const RefusedPragma&) = delete;

 private:
  static std::string& refused() {
    static std::string name;
    return name;
  }
  static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
    return sqlite3_set_authorizer(db, &judge, nullptr);
  }
  // Only a setting is refused (a pragma given a value); reading it stays allowed.
  static int judge(void*, int action, const char* name, const char* value, const char*,
                   const char*) {
    const bool setting = action == SQLITE_PRAGMA && value != nullptr && refused() == name;
    return setting ? SQLITE_DENY : SQLITE_OK;
  }
};

TEST(OpenDatabase, SaysWhichSettingTheConnectionWasRefused) {
  struct Case {
    std::string pragma;
    std::string line;  // after the file's quoted path
  };
  const std::vector<Case> cases = {
      {"synchronous", " no sincroniza cada commit con el disco: not authorized\n"},
      {"journal_size_limit", " no limita el tamaño de su diario: not authorized\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pragma);
    TempDir dir;
    const auto file = dir.path() / "tavolerina.db";
    ConsoleCapture console;
    RefusedPragma refused(c.pragma);
    auto conn = db::open_database_file(file);
    ASSERT_TRUE(conn.ok());
    EXPECT_EQ(console.err(), "⚠️ La base de datos " + db::quoted_path(file) + c.line);
    EXPECT_EQ(scalar(*conn, "PRAGMA journal_mode"), "wal");
  }
}

}  // namespace
}  // namespace tav::test
