#pragma once

#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "support/fake_songs_service.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <future>
#include <thread>

namespace test {

// A migrated database file in a fresh directory behind a DbState, and a fake
// webhook host on 127.0.0.1.
struct DiagFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<db::DbState> db;
    FakeSongsService hooks;

    void SetUp() override
    {
        auto opened = db::open_connection_at(dir / "ruzeze.db");
        ASSERT_TRUE(opened) << opened.error();
        auto migrated = db::migrations::run_migrations(*opened);
        ASSERT_TRUE(migrated) << migrated.error();
        db = std::make_shared<db::DbState>(std::move(*opened));
    }

    void exec(const std::string& sql)
    {
        auto done = db->with_db([&](db::sqlite::Connection& conn) { return conn.exec(sql.c_str()); });
        ASSERT_TRUE(done) << sql << ": " << done.error();
    }

    int64_t query_int(const std::string& sql)
    {
        auto value = db->with_db([&](db::sqlite::Connection& conn) -> Result<int64_t> {
            auto stmt = TRY(db::sqlite::Statement::prepare(conn, sql));
            auto row = TRY(stmt.step());
            if (!row)
                return make_error("sem linha");
            return stmt.int64(0);
        });
        EXPECT_TRUE(value) << sql << ": " << value.error();
        return value.value_or(-1);
    }

    std::optional<std::string> setting(const std::string& key)
    {
        auto value = db->with_db([&](db::sqlite::Connection& conn) -> Result<std::optional<std::string>> {
            auto stmt = TRY(db::sqlite::Statement::prepare(conn, "SELECT value FROM settings WHERE key = ?1"));
            stmt.bind(1, key);
            auto row = TRY(stmt.step());
            if (!row)
                return std::optional<std::string>();
            return std::optional<std::string>(stmt.text(0));
        });
        EXPECT_TRUE(value);
        return value.value_or(std::nullopt);
    }

    // The JSON bodies the fake webhook received on one path, in order.
    std::vector<nlohmann::ordered_json> bodies(const std::string& target)
    {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& request : hooks.requests()) {
            if (request.target == target)
                out.push_back(nlohmann::ordered_json::parse(request.body));
        }
        return out;
    }

    // A port on 127.0.0.1 where nothing listens.
    static std::string closed_address()
    {
        int port = 0;
        {
            FakeSongsService gone;
            port = gone.port();
        }
        return "http://127.0.0.1:" + std::to_string(port);
    }
};

// Runs fn on a thread of its own, for calls that block until the test releases
// a stalled fake.
template<class Fn>
auto in_background(Fn fn)
{
    return std::async(std::launch::async, std::move(fn));
}

}
