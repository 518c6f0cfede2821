#pragma once

#include "db/db_state.hpp"
#include "util/result.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace db {

// The database part of the program's setup, shared by the program and the
// command runner: writes the seed path to `log`, ensures the data directory and
// the database file (copying the seed), opens the connection, writes where it
// lies, runs the migrations and wraps the connection in DbState. The program's
// `log` is standard output; the runner's is standard error, so that its
// standard output holds answers only. Errors carry the setup's prefixes ("Erro
// ao garantir existência do banco: …", "Erro ao abrir conexão: …", "Erro nas
// migrações: …").
Result<std::shared_ptr<DbState>> start_database(const std::filesystem::path& seed_path, std::FILE* log = stdout);

// The same with an explicit data directory (tests and tools). An empty app_dir
// stands for "no home directory".
Result<std::shared_ptr<DbState>> start_database_in(
    const std::filesystem::path& app_dir, const std::filesystem::path& seed_path, std::FILE* log = stdout);

}
