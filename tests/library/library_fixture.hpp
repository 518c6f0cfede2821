#pragma once

#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "db/sqlite.hpp"
#include "support/db_query.hpp"
#include "support/fake_songs_service.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace test {

// A migrated database file in a fresh directory, behind a DbState, and a fake
// songs service on 127.0.0.1.
struct LibraryFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<db::DbState> db;
    FakeSongsService fake;

    LibraryFixture()
    {
        auto conn = db::open_connection_at(dir / "ruzeze.db");
        if (!conn)
            throw std::runtime_error(conn.error());
        if (auto migrated = db::migrations::run_migrations(*conn); !migrated)
            throw std::runtime_error(migrated.error());
        db = std::make_shared<db::DbState>(std::move(*conn));
    }

    // Runs SQL without parameters (fixtures); fails the test on error.
    void exec(const std::string& sql)
    {
        auto done = db->with_db([&](db::sqlite::Connection& conn) { return conn.exec(sql.c_str()); });
        ASSERT_TRUE(done) << done.error() << "\n" << sql;
    }

    // The first column of the first row as text ("NULL" for null, "" without a row).
    std::string scalar(const std::string& sql) { return query_scalar(*db, sql); }

    int64_t count(const std::string& sql) { return std::stoll(scalar(sql)); }

    int64_t collection(const std::string& name)
    {
        exec("INSERT OR IGNORE INTO collections (name) VALUES ('" + name + "')");
        return count("SELECT id FROM collections WHERE name = '" + name + "'");
    }
};

}
