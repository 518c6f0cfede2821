/*
 * Gives the projection tests a migrated database and a way to read settings back from it.
 */
#pragma once

#include "app/projection.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "db/settings.hpp"
#include "support/fake_shell.hpp"
#include "support/manual_scheduler.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace test {

// A migrated database file in a temporary directory.
inline std::shared_ptr<db::DbState> open_test_database(const std::filesystem::path& dir)
{
    auto conn = db::sqlite::Connection::open((dir / "ruzeze.db").string());
    // Setup failures throw because gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    if (!conn)
        throw std::runtime_error(conn.error());
    if (auto migrated = db::migrations::run_migrations(*conn); !migrated)
        throw std::runtime_error(migrated.error());
    return std::make_shared<db::DbState>(std::move(*conn));
}

inline std::optional<std::string> stored_setting(db::DbState& db, const std::string& key)
{
    auto value = db.with_db([&](db::sqlite::Connection& conn) { return db::settings::get_setting(conn, key); });
    // A failed read and a missing key both yield nullopt, so callers cannot tell them apart.
    return value ? *value : std::nullopt;
}

}
