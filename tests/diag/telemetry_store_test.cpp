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
        EXPECT_EQ(st->text(3).size(), 19u) << st->text(3);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[0].size(), 36u);

    ASSERT_TRUE(conn->exec("DROP TABLE telemetry_events"));
    auto failed = db::telemetry::insert_event(*conn, "error", std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao inserir evento de telemetria: no such table: telemetry_events");
}

}
