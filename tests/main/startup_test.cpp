// The program's start-up seen from outside: console lines in order, the database file, and
// the fatal exit with status 101.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "db/database.h"
#include "support/migration_lines.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// Serves both as the text to wait for and as the point where the captured output is cut before
// comparing.
constexpr const char* kDone = "✅ Migraciones completadas\n";

// The connection line is expected twice, and the path in its quoted, escaped form.
std::string banner_and_path(const std::filesystem::path& data) {
  return "🚀 Inicializando Tavolerina TPV...\n"
         "📂 Ruta de la base de datos: " +
         db::quoted_path(data / "tavolerina-tpv" / "tavolerina.db") +
         "\n"
         "✅ Conexión a la base de datos establecida\n"
         "✅ Conexión a la base de datos establecida\n";
}

// Runs the program until its migrations are done (or it exits) and stops it.
std::string start_until_migrated(const std::filesystem::path& data) {
  Program p(program_path(), {}, {{"XDG_DATA_HOME", data.string()}});
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string does not allow. It also means the program is still stopped after a timeout.
  EXPECT_TRUE(p.wait_for_out(kDone, 20s)) << p.out() << p.err();
  p.stop();
  return p.out();
}

TEST(Startup, FirstStartCreatesFolderAndFileThenSecondFindsVersionSix) {
  TempDir tmp;
  std::filesystem::path data = tmp.path() / "new" / "data";  // missing parents too
  std::string first = start_until_migrated(data);
  // Only the part up to the end of kDone is compared, since the program may print more before it
  // is stopped. strlen counts bytes, as find does, which matters with an emoji in the text.
  EXPECT_EQ(first.substr(0, first.find(kDone) + std::strlen(kDone)),
            banner_and_path(data) + kFreshMigrationLines);
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "tavolerina-tpv" / "tavolerina.db"));

  // Same data folder as before, so the schema is already in place: the version is reported as 6
  // and no single migration is listed.
  std::string second = start_until_migrated(data);
  EXPECT_EQ(second.substr(0, second.find(kDone) + std::strlen(kDone)),
            banner_and_path(data) +
                "🔄 Ejecutando migraciones de base de datos...\n"
                "📌 Versión actual del esquema: 6\n" +
                kDone);
}

TEST(Startup, PathWithQuoteBackslashAndAccentsIsPrintedEscaped) {
  TempDir tmp;
  std::filesystem::path data = tmp.path() / "Jos\xC3\xA9 \"bar\" \\ caja";
  std::string out = start_until_migrated(data);
  // Only the quote and the backslash gain a backslash; the two bytes of é are printed as they are.
  // The temporary folder's own path is inserted unescaped, so it must hold no character that needs
  // escaping.
  EXPECT_NE(out.find("📂 Ruta de la base de datos: \"" + tmp.path().string() +
                     "/Jos\xC3\xA9 \\\"bar\\\" \\\\ caja/tavolerina-tpv/tavolerina.db\"\n"),
            std::string::npos)
      << out;
}

TEST(Startup, DatabaseRecordedAtALaterVersionStartsNormally) {
  TempDir tmp;
  start_until_migrated(tmp.path());
  {
    auto conn = db::open_database_file(tmp.path() / "tavolerina-tpv" / "tavolerina.db");
    ASSERT_TRUE(conn.ok());
    // Records a version above the 6 that a fresh start reaches. The next start must report 7 and
    // go straight to the completed line. The block ends the connection's life before the program
    // opens the same file.
    ASSERT_TRUE(conn->exec("INSERT INTO schema_version VALUES (7, 1)").ok());
  }
  std::string out = start_until_migrated(tmp.path());
  EXPECT_NE(out.find("📌 Versión actual del esquema: 7\n✅ Migraciones completadas\n"),
            std::string::npos);
}

TEST(Startup, UnopenableDatabaseEndsWithStatus101) {
  TempDir tmp;
  // Creates a directory under the database file's name, so the folder step succeeds and the
  // opening itself fails.
  std::filesystem::create_directories(tmp.path() / "tavolerina-tpv" / "tavolerina.db");
  Program p(program_path(), {}, {{"XDG_DATA_HOME", tmp.path().string()}});
  auto status = p.wait_exit(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  std::string quoted = db::quoted_path(tmp.path() / "tavolerina-tpv" / "tavolerina.db");
  EXPECT_EQ(p.err(),
            "❌ Motivo: unable to open database file\n"
            "❌ Error al conectar con la base de datos: No se pudo abrir la base de datos en " +
                quoted + "\nNo se pudo inicializar la base de datos\n");
  // Standard output stops after the path line, which shows that no connection was announced.
  EXPECT_EQ(p.out(),
            "🚀 Inicializando Tavolerina TPV...\n📂 Ruta de la base de datos: " + quoted + "\n");
}

TEST(Startup, FolderThatCannotBeCreatedEndsWithStatus101) {
  TempDir tmp;
  // The temporary stream closes at the end of this statement, so a regular file is in place before
  // the program starts and creating the folder fails.
  std::ofstream(tmp.path() / "tavolerina-tpv") << "a file where the folder goes";
  Program p(program_path(), {}, {{"XDG_DATA_HOME", tmp.path().string()}});
  auto status = p.wait_exit(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  EXPECT_EQ(p.err(),
            "❌ Motivo: Not a directory\n"
            "❌ Error al conectar con la base de datos: No se pudo crear el directorio de la "
            "aplicación\nNo se pudo inicializar la base de datos\n");
}

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string,
// which the size check in the caller catches.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixed seed gives the same bytes on each run, because the standard defines the output of
// mt19937 exactly. The damaged files are therefore repeatable.
std::string random_bytes(unsigned seed, size_t n) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

TEST(Startup, CorruptDatabaseShowsTheDatabaseReasonThenEndsWithStatus101) {
  TempDir tmp;
  start_until_migrated(tmp.path());
  const auto file = tmp.path() / "tavolerina-tpv" / "tavolerina.db";
  {
    // Enough rows that the file spans about a hundred pages.
    auto conn = db::open_database_file(file);
    ASSERT_TRUE(conn.ok());
    // Each row carries 600 bytes of text, so 400 rows hold at least 240000 bytes, more than the
    // 204800 (50 pages of 4096) required below.
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(conn->exec(("INSERT INTO pending_registers (local_id, register_data, "
                              "orders_data, created_at) VALUES ('r" +
                              std::to_string(i) + "', '" + std::string(300, 'x') + "', '" +
                              std::string(300, 'y') + "', 1)")
                                 .c_str())
                      .ok());
    }
  }
  const std::string good = read_bytes(file);
  constexpr size_t kPage = 4096;
  ASSERT_GT(good.size(), 50 * kPage);
  const std::string not_a_database = "file is not a database";
  const std::string malformed = "database disk image is malformed";
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  // An SQLite file opens with a 100-byte header that identifies it. Cases that destroy those bytes
  // are reported as not being a database; cases that keep them but damage or cut off what follows
  // are reported as malformed. Keeping substr(0, 100) and randomising the other 3996 bytes of the
  // page hits the tree alone.
  const std::vector<Case> cases = {
      {"a text file", "Mesa 1, Mesa 2\n", not_a_database},
      {"zeroed header", std::string(100, '\0') + good.substr(100), not_a_database},
      {"truncated to half", good.substr(0, good.size() / 2), malformed},
      {"random first page", random_bytes(1, kPage) + good.substr(kPage), not_a_database},
      {"random tree of the first page",
       good.substr(0, 100) + random_bytes(2, kPage - 100) + good.substr(kPage), malformed},
      {"random pages after the first", good.substr(0, kPage) + random_bytes(3, good.size() - kPage),
       malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    std::filesystem::create_directories(data.path() / "tavolerina-tpv");
    std::ofstream(data.path() / "tavolerina-tpv" / "tavolerina.db", std::ios::binary) << c.bytes;
    Program p(program_path(), {}, {{"XDG_DATA_HOME", data.path().string()}});
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 101);
    // Whatever the damage, the failure surfaces at the first migration step and not on opening,
    // because SQLite does not read the file's content until a statement needs it.
    EXPECT_EQ(p.err(), "❌ Motivo: " + c.reason +
                           "\n❌ Error al ejecutar migraciones: No se pudo crear la tabla "
                           "schema_version\nNo se pudo inicializar la base de datos\n");
  }
}

TEST(Startup, FailedMigrationEndsWithStatus101) {
  TempDir tmp;
  start_until_migrated(tmp.path());
  {
    auto conn = db::open_database_file(tmp.path() / "tavolerina-tpv" / "tavolerina.db");
    ASSERT_TRUE(conn.ok());
    // Forgets versions 5 and 6 but leaves their changes in the tables. The program then takes the
    // schema for version 4, runs v5 again and fails on the work_spaces column that already exists.
    ASSERT_TRUE(conn->exec("DELETE FROM schema_version WHERE version >= 5").ok());
  }
  Program p(program_path(), {}, {{"XDG_DATA_HOME", tmp.path().string()}});
  auto status = p.wait_exit(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  EXPECT_EQ(p.err(),
            "❌ Motivo: duplicate column name: work_spaces\n"
            "❌ Error al ejecutar migraciones: No se pudo ejecutar la migración v5\n"
            "No se pudo inicializar la base de datos\n");
}

}  // namespace
}  // namespace tav::test
