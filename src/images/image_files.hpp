#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Names and places of the gallery's files: the images folder, which names count
// as images, and the check of a name received from the pages before anything
// touches the disk. Functions take the data directory, so tests use their own;
// the commands pass db::get_app_dir(). Any thread; no lock.
namespace images {

// The largest importable file, and the largest projection background.
inline constexpr uint64_t MAX_IMAGE_BYTES = 20 * 1024 * 1024;

inline constexpr const char* INVALID_NAME_TEXT = "Nome de arquivo inválido";
inline constexpr const char* IMAGE_NOT_FOUND_TEXT = "Imagem não encontrada";
// The cause given for a path that holds U+0000: the system calls would cut it
// there and reach another file.
inline constexpr const char* NUL_IN_PATH_TEXT = "o caminho contém o caractere nulo (U+0000)";

// The images folder of a data directory, created with its parents when missing
// ("Erro ao criar diretório de imagens: {}"). Used as built, not resolved.
[[nodiscard]] Result<std::filesystem::path> get_images_dir(const std::filesystem::path& app_dir);

// The text after the last dot of the last path component, or nullopt when the
// component has no dot or its only dot leads (".png").
std::optional<std::string> extension_of(std::string_view path);
// extension_of, lower-cased, or "jpg" when there is none.
std::string get_extension(std::string_view path);
// The lower-cased text ends in ".jpg", ".jpeg", ".png" or ".webp".
bool is_valid_image(std::string_view path);
// A folder entry is listed when its own extension is one of the four.
bool is_listed_name(std::string_view name);

bool holds_nul(std::string_view text);

// A path as the pages get it: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The canonical path of a regular file named `name` inside `folder`.
// INVALID_NAME_TEXT for an empty name, one holding "/", "\\", "..", U+0000, one
// that resolves outside the folder or to something other than a regular file;
// IMAGE_NOT_FOUND_TEXT when nothing readable has that name; "Erro ao resolver
// caminho: {}", "Erro ao resolver diretório: {}".
[[nodiscard]] Result<std::filesystem::path> resolve_image_file(const std::filesystem::path& folder, std::string_view name);

// The temporary files of the image saves: a copy is written under
// ".<kind>-<uuid>.tmp" in the folder of its final name, flushed, then renamed,
// so a crash leaves at worst such a file, never a partial picture under a name
// that is in use. The kinds: the clock background (in the data directory), a
// projection background ("backgrounds"), a gallery import ("images").
inline constexpr std::string_view CLOCK_TEMPORARY = "clock-bg";
inline constexpr std::string_view BACKGROUND_TEMPORARY = "background";
inline constexpr std::string_view IMPORT_TEMPORARY = "import";
std::filesystem::path temporary_path(const std::filesystem::path& folder, std::string_view kind);

// Removes the temporary files that saves cut short by a crash or a power cut
// left behind in the data directory and its image folders (regular files
// only; failures are ignored, the next start tries again). Start-up only:
// the program's single-instance guard keeps every save of this data directory
// in this process, which has none running yet.
void remove_stale_temporaries(const std::filesystem::path& app_dir);

// Best effort: removes each path, writing "[images] Falha ao remover arquivo
// copiado "{path}": {cause}" to the standard error stream for each failure.
void remove_files(const std::vector<std::filesystem::path>& paths);

}
