#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

// The program's own copies of the files the operator picks as slide
// backgrounds: one clock background ("clock-bg.<ext>" in the data directory)
// and any number of projection backgrounds ("backgrounds/<uuid>.<ext>"). The
// console stores the returned path in its settings; no table is involved.
//
// The data directory is passed as its lookup's result, because its failure is
// reported only after the source's own checks. Main thread (the commands are
// synchronous); no lock.
namespace images {

inline constexpr const char* BACKGROUND_FORMAT_TEXT = "Formato não suportado. Use jpg, png ou webp.";

// Copies the source to a temporary name, flushes it, then renames it into
// place, so a failed copy keeps the old picture. Then removes the clock
// backgrounds of the other extensions, except `in_use`, the path the console's
// setting still names: the console stores the new path only once it has the
// answer, and a crash before that must not leave its setting naming a removed
// picture (that file goes at the next save). A removal that fails is written
// to the error stream, not returned: the new picture is in place and the
// console must store its path. Errors: BACKGROUND_FORMAT_TEXT, the data
// directory's, "Erro ao copiar imagem: {}", "Erro ao gravar diretório de
// dados: {}" (the new name could not be flushed to disk). Returns the new path.
[[nodiscard]] Result<std::string> save_clock_background(const std::string& source,
    const Result<std::filesystem::path>& app_dir, const std::optional<std::string>& in_use = std::nullopt);

// Removes clock-bg.jpg, .jpeg, .png and .webp where they exist; the first
// failure stops with "Erro ao excluir background: {}".
[[nodiscard]] VoidResult delete_clock_background_sync(const std::filesystem::path& dir);

// A new file in "backgrounds" for every call, even for the same source; at
// most 20 971 520 bytes. Errors: BACKGROUND_FORMAT_TEXT, "Erro ao ler metadata:
// {}", "Imagem muito grande. Máximo 20MB.", "Erro ao criar diretório
// backgrounds: {}", "Erro ao copiar imagem: {}", "Erro ao gravar diretório
// backgrounds: {}" (the new name could not be flushed to disk; the file is
// removed). Returns the new path.
[[nodiscard]] Result<std::string> save_projection_background(
    const std::string& source, const Result<std::filesystem::path>& app_dir);

}
