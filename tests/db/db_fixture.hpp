/*
 * Gives each database test its own migrated SQLite file and a few helpers to fill and read it.
 * SetUp opens the file and runs the migrations, and a failure in either keeps the test body from
 * running. The helpers share one connection, so they see what the test itself wrote through it.
 */
#pragma once

#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/songs.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace test {

// A real database file in a fresh directory, migrated to the latest version.
struct DbFixture : ::testing::Test {
    // Declared before conn so that it is destroyed after it, and the connection is gone before its
    // directory is.
    TempDir dir;
    db::sqlite::Connection conn;

    void SetUp() override
    {
        auto opened = db::open_connection_at(dir / "ruzeze.db");
        ASSERT_TRUE(opened) << opened.error();
        conn = std::move(*opened);
        auto migrated = db::migrations::run_migrations(conn);
        ASSERT_TRUE(migrated) << migrated.error();
    }

    // On failure the error is recorded and 0 is returned, so the test carries on with an id that
    // should match nothing.
    int64_t collection(const std::string& name)
    {
        auto id = db::songs::get_or_create_collection(conn, name);
        EXPECT_TRUE(id) << id.error();
        return id.value_or(0);
    }

    // Inserts a song the way synchronisation does (all columns given), returning
    // its id.
    int64_t insert_song(const std::string& title, const std::string& content, const std::string& collection_name,
        std::optional<int64_t> number = std::nullopt, std::optional<std::string> api_id = std::nullopt)
    {
        auto stmt = db::sqlite::Statement::prepare(conn,
            "INSERT INTO songs (title, content, collection_id, number, api_id) VALUES (?1, ?2, ?3, ?4, ?5)");
        EXPECT_TRUE(stmt) << stmt.error();
        // The collection is looked up, or created if missing, while the values are being bound, so
        // callers need not make it first.
        stmt->bind(1, title).bind(2, content).bind(3, collection(collection_name)).bind(4, number).bind(5, api_id);
        auto done = stmt->run();
        EXPECT_TRUE(done) << title << ": " << done.error();
        // SQLite keeps this value per connection, so it must be read before another insert. After
        // a failed insert it would still be the id of an earlier row.
        return conn.last_insert_rowid();
    }

    // Accepts several statements in one string. ASSERT_TRUE leaves only this helper, so the test
    // continues after a failure.
    void exec(const char* sql)
    {
        auto done = conn.exec(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error();
    }

    std::string query_text(const std::string& sql)
    {
        auto stmt = db::sqlite::Statement::prepare(conn, sql);
        EXPECT_TRUE(stmt) << stmt.error();
        auto row = stmt->step();
        // Two conditions: the step worked, and it produced a row. Just the first column of the
        // first row is returned.
        EXPECT_TRUE(row && *row) << sql;
        return stmt->text(0);
    }

    int64_t query_int(const std::string& sql)
    {
        auto stmt = db::sqlite::Statement::prepare(conn, sql);
        EXPECT_TRUE(stmt) << stmt.error();
        auto row = stmt->step();
        EXPECT_TRUE(row && *row) << sql;
        return stmt->int64(0);
    }
};

}
