/*
 * Brings the database up in a fixed order, as each stage needs the one before: the file must exist
 * before it is opened, and the connection must be open before the migrations run on it. The first
 * failure ends the start, so a DbState is made only around a migrated connection.
 */
#include "db/startup.hpp"

#include "db/app_dir.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "util/log_line.hpp"
#include "util/quoted.hpp"

#include <cstdio>

namespace db {

Result<std::shared_ptr<DbState>> start_database_in(
    const std::filesystem::path& app_dir, const std::filesystem::path& seed_path, std::FILE* log)
{
    util::log_line(log, "[db] Seed path: " + util::quoted(seed_path));
    if (auto ensured = ensure_db_exists_in(app_dir, seed_path, log); !ensured)
        return error_with("Erro ao garantir existência do banco", ensured.error());
    auto conn = open_connection_at(db_path_in(app_dir));
    if (!conn)
        return error_with("Erro ao abrir conexão", conn.error());
    util::log_line(log, "[db] Banco de dados em: " + util::quoted(db_path_in(app_dir)));
    if (auto migrated = migrations::run_migrations(*conn, log); !migrated)
        return error_with("Erro nas migrações", migrated.error());
    return std::make_shared<DbState>(std::move(*conn));
}

Result<std::shared_ptr<DbState>> start_database(const std::filesystem::path& seed_path, std::FILE* log)
{
    auto app_dir = get_app_dir();
    // A failed lookup is not an error yet: it becomes an empty path, which ensure_db_exists_in
    // then has to deal with.
    return start_database_in(app_dir ? *app_dir : std::filesystem::path(), seed_path, log);
}

}
