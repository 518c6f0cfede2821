#pragma once

#include "util/result.hpp"

#include <filesystem>

namespace db {

inline constexpr const char* APP_DIR_NAME = ".orvalen";
inline constexpr const char* DB_FILE_NAME = "ruzeze.db";
inline constexpr const char* NO_HOME_TEXT = "Não foi possível determinar o diretório home";

// The data directory for a given home directory: home/.orvalen. An empty home
// answers NO_HOME_TEXT. Computes only; creates nothing. Any thread.
Result<std::filesystem::path> app_dir_for_home(const std::filesystem::path& home);

// The user's data directory (the home directory of GLib's lookup, which follows
// HOME, joined with ".orvalen"), or NO_HOME_TEXT. GLib caches the home directory
// per process, so code that must follow a test's home takes the directory as a
// parameter instead. Any thread.
Result<std::filesystem::path> get_app_dir();

// The database file inside a data directory.
inline std::filesystem::path db_path_in(const std::filesystem::path& app_dir)
{
    return app_dir / DB_FILE_NAME;
}

}
