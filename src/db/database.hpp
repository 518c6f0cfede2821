#pragma once

#include "db/sqlite.hpp"
#include "util/publish_file.hpp"
#include "util/result.hpp"

#include <cstdio>
#include <filesystem>

namespace db {

// Creates the data directory and, when it holds no database file, copies the
// seed into it (through a temporary file of its own, published under the final
// name without replacing anything there, created 0666 less the umask), then
// flushes the directory. Two first starts at once both succeed on the one
// copy published first. Removes the seed copies that earlier starts left.
// Writes "[db] Banco seed copiado para …" to `log` after a copy. `publish` is
// the system's calls but in tests. Errors: "Erro ao criar diretório {}: {}",
// "Seed DB não encontrado em {}. O bundle pode estar corrompido.", "Erro ao
// copiar seed DB de {} para {}: {}", "Erro ao gravar diretório {}: {}".
[[nodiscard]] VoidResult ensure_db_exists_in(const std::filesystem::path& app_dir, const std::filesystem::path& seed_path,
    std::FILE* log = stdout, const util::PublishCalls& publish = util::system_publish_calls());
// The same for get_app_dir() (its error passes through).
[[nodiscard]] VoidResult ensure_db_exists(const std::filesystem::path& seed_path, std::FILE* log = stdout);

// Opens (creating) a database file: read-write, URI names, no SQLite mutex,
// extended result codes, 5000 ms busy time-out, foreign keys on. Error: "Erro ao
// abrir banco de dados em {}: {}".
[[nodiscard]] Result<sqlite::Connection> open_connection_at(const std::filesystem::path& db_path);
// The data directory's "ruzeze.db".
[[nodiscard]] Result<sqlite::Connection> open_connection();

}
