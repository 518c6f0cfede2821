/*
 * Tests the telemetry tables directly on a migrated SQLite file, with no network involved. Events
 * are inserted unsent, read back oldest first, marked as sent by identifier, and finally cleaned
 * up by age, while the installation identifier is kept in the settings table. Most rows are
 * written with plain SQL so that each test controls the sent flag and the date. Dropping a table
 * or damaging a value provokes the error paths.
 */
#include "db/migrations.hpp"
#include "diag/telemetry_store.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TelemetryStore, InsertsOneRowPerEventUnderANewIdentifier)
{
    test::TempDir dir;
    auto conn = db::sqlite::Connection::open((dir / "t.db").string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::migrations::run_migrations(*conn));
    ASSERT_TRUE(db::telemetry::insert_event(*conn, "error", std::string(R"({"a":1})")));
    ASSERT_TRUE(db::telemetry::insert_event(*conn, "error", std::nullopt));
    auto st = db::sqlite::Statement::prepare(*conn, "SELECT event_id, payload, sent, created_at FROM telemetry_events ORDER BY id");
    ASSERT_TRUE(st);
    std::vector<std::string> ids;
    while (*st->step()) {
        ids.push_back(st->text(0));
        EXPECT_EQ(st->int64(2), 0);
        // Nineteen characters is the length of SQLite's "YYYY-MM-DD HH:MM:SS".
        EXPECT_EQ(st->text(3).size(), 19u) << st->text(3);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(ids[0].size(), 36u);

    // With the table gone the insert must fail, which pins both the prefix and SQLite's own
    // message after it.
    ASSERT_TRUE(conn->exec("DROP TABLE telemetry_events"));
    auto failed = db::telemetry::insert_event(*conn, "error", std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao inserir evento de telemetria: no such table: telemetry_events");
}

}

namespace {

struct TelemetryStoreTest : ::testing::Test {
    test::TempDir dir;
    // Declared after dir, so it is destroyed first and the database is closed before the folder
    // object goes.
    db::sqlite::Connection conn;

    void SetUp() override
    {
        auto opened = db::sqlite::Connection::open((dir / "t.db").string());
        ASSERT_TRUE(opened);
        conn = std::move(*opened);
        ASSERT_TRUE(db::migrations::run_migrations(conn));
    }

    void exec(const std::string& sql) { ASSERT_TRUE(conn.exec(sql.c_str())) << sql; }

    // The condition is pasted into the SQL as it stands, so pass literals only. COUNT(*) yields
    // one row even when nothing matches, hence step() must report a row.
    int64_t count(const std::string& where)
    {
        auto st = db::sqlite::Statement::prepare(conn, "SELECT COUNT(*) FROM telemetry_events WHERE " + where);
        EXPECT_TRUE(st);
        EXPECT_TRUE(*st->step());
        return st->int64(0);
    }
};

TEST_F(TelemetryStoreTest, UnsentRowsComeOldestFirstUpToTheLimit)
{
    exec("INSERT INTO telemetry_events (event_id, event_type, payload, sent) VALUES"
         " ('e1', 'a', NULL, 0), ('e2', 'b', 'x', 1), ('e3', 'c', '{\"k\":1}', 0), ('e4', 'd', NULL, 0)");
    // Three rows are unsent, e1, e3 and e4; e2 is skipped without using up the limit, and the
    // limit of 2 cuts off e4.
    auto events = db::telemetry::get_unsent_events(conn, 2);
    ASSERT_TRUE(events) << events.error();
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].event_id, "e1");
    EXPECT_FALSE((*events)[0].payload);
    EXPECT_EQ((*events)[1].event_id, "e3");
    EXPECT_EQ((*events)[1].payload, "{\"k\":1}");
    EXPECT_EQ((*events)[1].created_at.size(), 19u);

    // A row that cannot be read ends the whole read: no partial list.
    exec("UPDATE telemetry_events SET created_at = NULL WHERE event_id = 'e4'");
    // The limit of 10 now reaches e4, whose missing date fails the call although e1 and e3 are
    // readable.
    auto broken = db::telemetry::get_unsent_events(conn, 10);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Erro ao ler evento: ")) << broken.error();
}

TEST_F(TelemetryStoreTest, MarkingTouchesOnlyTheListedRows)
{
    exec("INSERT INTO telemetry_events (event_id, event_type) VALUES ('e1', 'a'), ('e2', 'a'), ('e3', 'a'), ('e4', 'a')");
    // An empty list is a success that changes nothing, so callers need no check of their own.
    ASSERT_TRUE(db::telemetry::mark_events_sent(conn, {}));
    EXPECT_EQ(count("sent = 1"), 0);
    // An identifier that matches no row is ignored: four are listed, three rows change.
    ASSERT_TRUE(db::telemetry::mark_events_sent(conn, { "e1", "e3", "e4", "nenhum" }));
    EXPECT_EQ(count("sent = 1"), 3);
    EXPECT_EQ(count("sent = 0 AND event_id = 'e2'"), 1);

    exec("DROP TABLE telemetry_events");
    auto failed = db::telemetry::mark_events_sent(conn, { "e1" });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao marcar eventos como enviados: no such table: telemetry_events");
}

// Only sent rows strictly older than seven days go; unsent rows stay however old.
TEST_F(TelemetryStoreTest, CleanUpKeepsUnsentAndRecentRows)
{
    // The one-minute margins on either side of the seven-day limit keep the time between this
    // insert and the clean-up from moving a row across it.
    exec("INSERT INTO telemetry_events (event_id, event_type, sent, created_at) VALUES"
         " ('old-sent', 'a', 1, datetime('now', '-7 days', '-1 minute')),"
         " ('edge-sent', 'a', 1, datetime('now', '-7 days', '+1 minute')),"
         " ('year-unsent', 'a', 0, datetime('now', '-365 days')),"
         " ('new-sent', 'a', 1, datetime('now'))");
    ASSERT_TRUE(db::telemetry::cleanup_old_events(conn, 7));
    EXPECT_EQ(count("event_id = 'old-sent'"), 0);
    EXPECT_EQ(count("event_id = 'edge-sent'"), 1);
    EXPECT_EQ(count("event_id = 'year-unsent'"), 1);
    EXPECT_EQ(count("event_id = 'new-sent'"), 1);
}

TEST_F(TelemetryStoreTest, TheInstallationIdentifierIsCreatedOnceAndReplacedOnlyWhenUnreadable)
{
    // Reading alone finds nothing and creates nothing; only the get_or_create call writes the
    // setting.
    EXPECT_FALSE(db::telemetry::get_installation_id(conn));
    auto created = db::telemetry::get_or_create_installation_id(conn);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->size(), 36u);
    EXPECT_EQ(db::telemetry::get_installation_id(conn), *created);
    EXPECT_EQ(db::telemetry::get_or_create_installation_id(conn), *created);

    // X'00FF' stores a blob whose byte FF is not valid UTF-8. The row still exists, but reading
    // treats it as absent.
    exec("UPDATE settings SET value = X'00FF' WHERE key = 'installation_id'");
    EXPECT_FALSE(db::telemetry::get_installation_id(conn));
    // The new identifier has to overwrite the unreadable row, because the key is already present;
    // the last check shows that it was stored.
    auto replaced = db::telemetry::get_or_create_installation_id(conn);
    ASSERT_TRUE(replaced);
    EXPECT_NE(*replaced, *created);
    EXPECT_EQ(db::telemetry::get_installation_id(conn), *replaced);
}

}
