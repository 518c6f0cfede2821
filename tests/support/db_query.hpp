#pragma once

#include "db/db_state.hpp"
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test {

// The first column of the first row of a query as text ("NULL" for null, ""
// without a row); a failing query fails the test and reads "<erro>".
inline std::string query_scalar(db::DbState& db, const std::string& sql)
{
    auto value = db.with_db([&](db::sqlite::Connection& conn) -> Result<std::string> {
        auto stmt = TRY(db::sqlite::Statement::prepare(conn, sql));
        bool row = TRY(stmt.step());
        if (!row)
            return std::string();
        if (stmt.is_null(0))
            return std::string("NULL");
        return stmt.text(0);
    });
    EXPECT_TRUE(value) << value.error() << "\n" << sql;
    return value ? *value : std::string("<erro>");
}

}
