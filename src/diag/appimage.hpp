#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace diag::updater {

struct AppImagePaths {
    std::filesystem::path current; // the running AppImage
    std::filesystem::path backup;  // current + ".bak"
    std::filesystem::path fresh;   // current + ".new"
};

// The running AppImage and its two siblings of a self-update, from the value of
// APPIMAGE. The value counts only when it is an absolute path to an existing
// regular file: anything else could make the updater delete or replace files
// that are not the program. Error "Variavel de ambiente APPIMAGE nao encontrada
// — app nao esta rodando como AppImage".
Result<AppImagePaths> appimage_paths(const std::optional<std::string>& appimage_env);

// Reads APPIMAGE from the environment.
Result<AppImagePaths> appimage_paths();

// Start-up clean-up of a previous self-update: deletes the ".bak" file (with its
// "[updater]" line) and the ".new" file when they exist.
void remove_update_leftovers(const AppImagePaths& paths);

}
