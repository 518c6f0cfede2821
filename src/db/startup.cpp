#include "db/startup.hpp"

#include "db/app_dir.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "util/quoted.hpp"

#include <cstdio>

namespace db {

namespace {

void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}

Result<std::shared_ptr<DbState>> start_database_in(
    const std::filesystem::path& app_dir, const std::filesystem::path& seed_path)
{
    print_line("[db] Seed path: " + util::quoted(seed_path));
    if (auto ensured = ensure_db_exists_in(app_dir, seed_path); !ensured)
        return error_with("Erro ao garantir existência do banco", ensured.error());
    auto conn = open_connection_at(db_path_in(app_dir));
    if (!conn)
        return error_with("Erro ao abrir conexão", conn.error());
    print_line("[db] Banco de dados em: " + util::quoted(db_path_in(app_dir)));
    if (auto migrated = migrations::run_migrations(*conn); !migrated)
        return error_with("Erro nas migrações", migrated.error());
    return std::make_shared<DbState>(std::move(*conn));
}

Result<std::shared_ptr<DbState>> start_database(const std::filesystem::path& seed_path)
{
    auto app_dir = get_app_dir();
    return start_database_in(app_dir ? *app_dir : std::filesystem::path(), seed_path);
}

}
