#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <cstdio>

// The numbered schema scripts that bring any database up to the current version.
namespace db::migrations {

inline constexpr int32_t LATEST_VERSION = 9;

// The stored schema version (meta row "schema_version"); 0 for a missing table,
// row, or a value that is not a plain decimal integer. Never fails.
int32_t get_schema_version(sqlite::Connection& conn);

// Applies every script above the stored version, each in its own transaction,
// writing the "[migrations]" lines to `log`. A failing script leaves the previous
// version and answers "Erro ao aplicar migração vN: {}". Main thread, at start-up.
[[nodiscard]] VoidResult run_migrations(sqlite::Connection& conn, std::FILE* log = stdout);

// Like run_migrations, but stops after script `last` (tests build older
// databases with it).
[[nodiscard]] VoidResult run_migrations_up_to(sqlite::Connection& conn, int32_t last, std::FILE* log = stdout);

}
