// Opens the database file with the program's connection settings.
#include "db/database.h"

#include "db/write_log.h"
#include "platform/console.h"
#include "platform/data_dir.h"
#include "platform/quoted.h"

namespace tav::db {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;  // 0x8046

// A commit in the rollback journal syncs the journal, the file and the journal's removal: on
// a disk that other work keeps busy that took 15 to 45 ms, which the till waits out before
// every kitchen order and customer ticket. The write-ahead log syncs once per commit, and
// FULL syncs it before every commit answers, whatever the build's default: in the log NORMAL
// could lose the last commits to a power cut, and a paid bill must never be lost. The mode is
// kept in the file, the syncing is not, so both are set on every open. The mode's statement
// reads the file's schema: on a file that cannot be read it fails, and the migrations that
// follow report why, as they would without it. Where the log cannot be used (a file system
// without shared memory) the rollback journal stays, which is as durable, only slower; that,
// and a syncing or a bound of the log that SQLite refuses, are said, and the program runs on.
void prefer_write_ahead_log(Connection& conn, const std::string& shown) {
  std::string mode;
  {
    auto stmt = Statement::prepare(conn, "PRAGMA journal_mode = WAL");
    auto row = stmt ? stmt->step() : Result<bool>(false);
    auto text = row && *row ? stmt->get_text(0) : Result<std::string>(Error(""));
    if (!text) return;
    mode = *text;
  }
  if (mode != "wal") {
    console::err("⚠️ La base de datos " + shown + " sigue con el diario " +
                 platform::quoted(mode) + "\n");
  }
  if (auto r = conn.exec("PRAGMA synchronous = FULL;"); !r) {
    console::err("⚠️ La base de datos " + shown +
                 " no sincroniza cada commit con el disco: " + r.error().message() + "\n");
  }
  // After the syncing: emptying a log left behind syncs the file before the log goes.
  if (mode != "wal") return;
  if (auto r = bound_write_log(conn); !r) {
    console::err("⚠️ La base de datos " + shown +
                 " no limita el tamaño de su diario: " + r.error().message() + "\n");
  }
}

Result<Connection> open_configured(const std::filesystem::path& file, const std::string& shown) {
  auto conn = Connection::open(file.string(), kOpenFlags);
  if (!conn) return conn.error().context("No se pudo abrir la base de datos en " + shown);
  sqlite3_extended_result_codes(conn->raw(), 1);
  sqlite3_busy_timeout(conn->raw(), kBusyTimeoutMs);
  if (auto r = conn->exec("PRAGMA foreign_keys = ON;"); !r) {
    return r.error().context("No se pudieron habilitar las foreign keys");
  }
  prefer_write_ahead_log(*conn, shown);
  return conn;
}

}  // namespace

std::string quoted_path(const std::filesystem::path& path) {
  return platform::quoted(path.native());
}

Result<Connection> open_database_in(const std::filesystem::path& base) {
  std::filesystem::path folder = base / "tavolerina-tpv";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error(ec.message()).context("No se pudo crear el directorio de la aplicación");
  std::filesystem::path file = folder / "tavolerina.db";
  std::string shown = quoted_path(file);
  console::out("📂 Ruta de la base de datos: " + shown + "\n");
  auto conn = TRY(open_configured(file, shown));
  console::out("✅ Conexión a la base de datos establecida\n");
  return conn;
}

Result<Connection> init_database() {
  auto base = platform::roaming_data_dir();
  if (!base) return Error("No se pudo obtener el directorio de datos de la aplicación");
  return open_database_in(*base);
}

Result<Connection> open_database_file(const std::filesystem::path& file) {
  return open_configured(file, quoted_path(file));
}

}  // namespace tav::db
