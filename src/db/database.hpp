#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <filesystem>

namespace db {

// Creates the data directory and, when it holds no database file, copies the
// seed into it (through a temporary file renamed into place, created 0666 less
// the umask). Prints "[db] Banco seed copiado para …" after a copy. Errors:
// "Erro ao criar diretório {}: {}", "Seed DB não encontrado em {}. O bundle pode
// estar corrompido.", "Erro ao copiar seed DB de {} para {}: {}".
[[nodiscard]] VoidResult ensure_db_exists_in(const std::filesystem::path& app_dir, const std::filesystem::path& seed_path);
// The same for get_app_dir() (its error passes through).
[[nodiscard]] VoidResult ensure_db_exists(const std::filesystem::path& seed_path);

// Opens (creating) a database file: read-write, URI names, no SQLite mutex,
// extended result codes, 5000 ms busy time-out, foreign keys on. Error: "Erro ao
// abrir banco de dados em {}: {}".
[[nodiscard]] Result<sqlite::Connection> open_connection_at(const std::filesystem::path& db_path);
// The data directory's "ruzeze.db".
[[nodiscard]] Result<sqlite::Connection> open_connection();

}
