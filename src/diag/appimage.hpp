#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The ELF section in which the packaging (tools/appimage/pack.sh) stamps the
// program's version into the runtime of an AppImage.
inline constexpr std::string_view VERSION_SECTION = ".orvalen.version";

// What an AppImage file is, as far as an update needs to know.
struct AppImageFile {
    uint64_t image_offset { 0 };        // where the squashfs image starts
    std::optional<std::string> version; // the stamp, when the file has one
};

// Reads a file as our AppImages are made: an x86-64 ELF executable (the
// runtime) followed at once by a whole squashfs image, found where the runtime
// itself looks for it (the end of the ELF's section header table). Errors
// "Arquivo baixado não é um programa para Linux x86-64: {}" (the cause),
// "Erro ao ler arquivo baixado: {}". Any thread.
Result<AppImageFile> read_appimage_file(const std::filesystem::path& file);

}
