// The catalogue store: exact upsert texts, derived values, update in place, the queue rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_capture.h"
#include "sync/catalogue_store.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

using sync::CatalogueStore;

// The column list names only what the caller wants overwritten; `synced = 1` is appended after it
// although it was never passed in. The comparison is exact, so the newlines and indentation count
// as part of the result.
TEST(CatalogueStore, UpsertTextLayout) {
  EXPECT_EQ(sync::upsert_sql("INSERT INTO zones (external_id, name)", "VALUES (?1, ?2)",
                             {"name", "updated_at"}),
            "INSERT INTO zones (external_id, name)\n"
            "         VALUES (?1, ?2)\n"
            "         ON CONFLICT(external_id) DO UPDATE SET\n"
            "            name = excluded.name,\n"
            "            updated_at = excluded.updated_at,\n"
            "            synced = 1");
}

// Slugs are lowercased beyond ASCII, and each space becomes its own dash with no trimming or
// merging: two spaces in "CAFÉ  Sol" give two dashes, while the tab in the next case stays a tab.
TEST(CatalogueStore, DerivedTexts) {
  EXPECT_EQ(sync::slug_name("CAFÉ  Sol"), "café--sol");
  EXPECT_EQ(sync::slug_name(" ÀÉÎ\tX "), "-àéî\tx-");
  EXPECT_EQ(sync::slug_name("İSTANBUL"), "i̇stanbul");  // one capital, two code points
  EXPECT_EQ(sync::address_text(std::nullopt), "");
  sync::AndroidAddress a;
  a.address = "Calle Mayor 1";
  a.zip_code = "28001";
  // A field left unset still keeps its place between the separators, hence the ", , " in the
  // middle. Only a wholly absent address gives an empty string.
  EXPECT_EQ(sync::address_text(a), "Calle Mayor 1, , 28001");
  EXPECT_EQ(sync::work_spaces_text({}), "[]");
  EXPECT_EQ(sync::work_spaces_text({"a\"b", "ñ"}), R"(["a\"b","ñ"])");
}

class StoreTest : public ::testing::Test {
 protected:
  // Must be declared before `db`: members are built in order and destroyed in reverse, so the
  // directory exists when the database is opened and outlives the handle.
  TempDir dir;
  db::DbHandle db{open_migrated_db(dir)};
};

TEST_F(StoreTest, UpdateKeepsCreationParentAndFirstWrittenTexts) {
  {
    // The guard lives in its own block because `exec` and `rows` take the lock themselves, so it
    // has to be released before they run.
    auto g = db.lock();
    CatalogueStore store(g->conn());
    sync::AndroidEstablishment e{"e1", "Bar Uno", "B1", std::nullopt, std::nullopt};
    ASSERT_TRUE(store.upsert_establishment(e).ok());
    int64_t eid = store.lookup_establishment_id("e1").value();
    ASSERT_TRUE(store.upsert_zone({"z1", "Sala", false, 1}, eid).ok());
    ASSERT_TRUE(store.upsert_zone({"z2", "Terraza", false, 2}, eid).ok());
    sync::AndroidTable t{"t1", "Mesa", "z1", std::nullopt, std::nullopt, 3, false, false};
    ASSERT_TRUE(store.upsert_table(t, store.lookup_zone_id("z1").value()).ok());
  }
  // Backdating to 5 makes the second round visible: `created_at` still 5 means it was kept,
  // `updated_at > 5` means it was rewritten. Setting `synced` to 0 proves that the later 1 comes
  // from the second upsert.
  exec(db, "UPDATE establishments SET created_at = 5, updated_at = 5");
  exec(db, "UPDATE tables SET created_at = 5, updated_at = 5, synced = 0");
  {
    auto g = db.lock();
    CatalogueStore store(g->conn());
    sync::AndroidEstablishment e{"e1", "OTRO Nombre", "B2", std::nullopt, std::nullopt};
    ASSERT_TRUE(store.upsert_establishment(e).ok());
    sync::AndroidTable t{"t1", "Mesa 9", "z2", sync::I64{7}, 2, 4, true, true};
    // Both the record and the parent id now point at z2, yet the row is expected to stay under z1:
    // an update does not move a table to another zone.
    ASSERT_TRUE(store.upsert_table(t, store.lookup_zone_id("z2").value()).ok());
  }
  auto est =
      rows(db, "SELECT name, slug_name, cif, created_at, updated_at > 5 FROM establishments");
  // The name and cif follow the second push, but the slug remains "bar-uno", derived from the
  // first name.
  EXPECT_EQ(est,
            (std::vector<std::vector<std::string>>{{"OTRO Nombre", "bar-uno", "B2", "5", "1"}}));
  auto tab =
      rows(db,
           "SELECT t.name, open_at, pax, pax_on_table, bill_demanded, t.disabled, "
           "z.external_id, t.created_at, t.updated_at > 5, t.synced FROM tables t JOIN zones z "
           "ON z.id = t.zone_id");
  EXPECT_EQ(tab, (std::vector<std::vector<std::string>>{
                     {"Mesa 9", "7", "2", "4", "1", "1", "z1", "5", "1", "1"}}));
}

TEST_F(StoreTest, LookupOfUnknownIdIsNoRows) {
  auto g = db.lock();
  CatalogueStore store(g->conn());
  auto r = store.lookup_zone_id("nope");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Query returned no rows");
}

TEST_F(StoreTest, PrinterTypeOutsideTheCheckFails) {
  auto g = db.lock();
  CatalogueStore store(g->conn());
  ASSERT_TRUE(store.upsert_establishment({"e1", "B", "C", std::nullopt, std::nullopt}).ok());
  sync::AndroidPrinter p{"p1", "P", std::nullopt, std::nullopt, std::nullopt, "USB", false, {}};
  // "USB" passes through the store unchecked and is rejected by the database constraint, whose
  // error comes back as a failed result.
  auto r = store.upsert_printer(p, store.lookup_establishment_id("e1").value());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("CHECK constraint failed"), std::string::npos)
      << r.error().message();
}

struct QueueCase {
  const char* name;
  // An empty string means no insert is run, leaving no previous establishment.
  const char* stored_sql;  // how the previous establishment looks
  const char* new_id;
  const char* line;
  const char* queued_after;
};

TEST_F(StoreTest, ResetKeepsTheQueueOnlyForTheSameEstablishment) {
  // The last case has a stored row whose external id is NULL; it counts as no previous
  // establishment, so the queue is emptied just as in the first case.
  const std::vector<QueueCase> cases = {
      {"none stored", "", "e1",
       "⚠️  No hay establecimiento previo. Limpiando pending_registers...\n", "0"},
      {"same id",
       "INSERT INTO establishments (external_id, name, slug_name, cif, address, invoice_address, "
       "business, created_at, updated_at) VALUES ('e1','n','s','c','','','r',1,1)",
       "e1",
       "✅ Mismo establecimiento ('e1'). Manteniendo pending_registers pendientes de "
       "sincronizar.\n",
       "2"},
      {"other id",
       "INSERT INTO establishments (external_id, name, slug_name, cif, address, invoice_address, "
       "business, created_at, updated_at) VALUES ('e1','n','s','c','','','r',1,1)",
       "e2",
       "⚠️  Cambio de establecimiento detectado (de 'e1' a 'e2'). Limpiando "
       "pending_registers...\n",
       "0"},
      {"stored id NULL",
       "INSERT INTO establishments (external_id, name, slug_name, cif, address, invoice_address, "
       "business, created_at, updated_at) VALUES (NULL,'n','s','c','','','r',1,1)",
       "e1", "⚠️  No hay establecimiento previo. Limpiando pending_registers...\n", "0"},
  };
  for (const auto& c : cases) {
    // All cases share one database, and the "same id" case leaves its two bills behind, so both
    // tables are emptied before each case.
    exec(db, "DELETE FROM establishments; DELETE FROM pending_registers;");
    if (*c.stored_sql != '\0') exec(db, c.stored_sql);
    queue_bill(db, "register_1_a_1", 1);
    queue_bill(db, "register_2_a_2", 2);
    // Capture starts after the setup, so only output from the reset onwards is compared.
    ConsoleCapture cap;
    {
      auto g = db.lock();
      CatalogueStore store(g->conn());
      ASSERT_TRUE(store.reset_catalogue(c.new_id).ok()) << c.name;
    }
    EXPECT_EQ(cap.out(), std::string("🧹 Limpiando datos del establecimiento anterior...\n") +
                             c.line + "✅ Datos anteriores eliminados\n")
        << c.name;
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM pending_registers")[0][0], c.queued_after) << c.name;
    // The establishment row goes in every case, even when the id matches; only the queue depends
    // on the comparison.
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM establishments")[0][0], "0") << c.name;
  }
}

}  // namespace
}  // namespace tav::test
