#include "images/backgrounds.hpp"

#include "images/file_copy.hpp"
#include "images/image_files.hpp"
#include "util/crash_point.hpp"
#include "util/synced_rename.hpp"
#include "util/uuid.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace images {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> CLOCK_EXTENSIONS = { "jpg", "jpeg", "png", "webp" };
constexpr const char* TOO_LARGE_TEXT = "Imagem muito grande. Máximo 20MB.";

fs::path clock_background_path(const fs::path& dir, std::string_view extension)
{
    return dir / ("clock-bg." + std::string(extension));
}

// The walk of delete_clock_background_sync, leaving out the name a new clock
// background has just taken and the one the console's setting still names.
VoidResult remove_clock_backgrounds(
    const fs::path& dir, std::optional<std::string_view> keep, const std::optional<std::string>& in_use = std::nullopt)
{
    for (auto extension : CLOCK_EXTENSIONS) {
        if (extension == keep)
            continue;
        fs::path path = clock_background_path(dir, extension);
        if (in_use && path_text(path) == *in_use)
            continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            continue;
        if (::unlink(path.c_str()) != 0)
            return error_with("Erro ao excluir background", std::strerror(errno));
    }
    return {};
}

enum class OnFlushFailure {
    Remove, // nothing else had the name: the new file goes
    Keep,   // the name may have held the picture in use, which the rename replaced
};

// The flushed copy takes its name and its folder is flushed, so the name
// survives a power cut before the console stores it in a setting. On failure
// the temporary goes; `folder_text` names the folder in the error of a failed
// flush.
VoidResult rename_into_place(const fs::path& temporary, const fs::path& target, std::string_view folder_text, OnFlushFailure on_failure)
{
    auto renamed = util::rename_synced(temporary, target);
    if (renamed)
        return {};
    if (renamed.error().step == util::RenameStep::Rename) {
        ::unlink(temporary.c_str());
        return error_with("Erro ao copiar imagem", std::strerror(renamed.error().code));
    }
    if (on_failure == OnFlushFailure::Remove)
        ::unlink(target.c_str());
    return error_with("Erro ao gravar " + std::string(folder_text), std::strerror(renamed.error().code));
}

std::unexpected<std::string> copy_error(const CopyError& error)
{
    if (error.kind == CopyFailure::TooLarge)
        return make_error(TOO_LARGE_TEXT);
    return error_with("Erro ao copiar imagem", error.message);
}

}

Result<std::string> save_clock_background(
    const std::string& source, const Result<fs::path>& app_dir, const std::optional<std::string>& in_use)
{
    if (!is_valid_image(source))
        return make_error(BACKGROUND_FORMAT_TEXT);
    if (!app_dir)
        return make_error(app_dir.error());
    std::string extension = get_extension(source);
    fs::path target = clock_background_path(*app_dir, extension);
    fs::path temporary = temporary_path(*app_dir, CLOCK_TEMPORARY);

    if (auto copied = copy_image_file(source, temporary, std::nullopt, CopySync::Flush); !copied)
        return copy_error(copied.error());
    util::reach(util::CrashPoint::ClockCopied);
    // After a failed flush the console keeps the setting it has; the new file
    // stays only where it may have replaced the picture that setting names.
    bool replaced_in_use = !in_use || *in_use == path_text(target);
    TRY_VOID(rename_into_place(
        temporary, target, "diretório de dados", replaced_in_use ? OnFlushFailure::Keep : OnFlushFailure::Remove));
    util::reach(util::CrashPoint::ClockSwapped);
    // The new picture is in place: the save has happened, and the console must
    // hear so and store the new path, or its setting would name a picture that
    // is no longer the one on screen. An old file of another extension that
    // cannot be removed is only left over (nothing names it); the next save or
    // removal walks the four names again.
    if (auto removed = remove_clock_backgrounds(*app_dir, extension, in_use); !removed)
        std::fprintf(stderr, "[images] Fundo do relógio salvo; %s\n", removed.error().c_str());
    util::reach(util::CrashPoint::ClockCleaned);
    return path_text(target);
}

VoidResult delete_clock_background_sync(const fs::path& dir)
{
    return remove_clock_backgrounds(dir, std::nullopt);
}

Result<std::string> save_projection_background(const std::string& source, const Result<fs::path>& app_dir)
{
    if (!is_valid_image(source))
        return make_error(BACKGROUND_FORMAT_TEXT);
    if (holds_nul(source))
        return error_with("Erro ao ler metadata", NUL_IN_PATH_TEXT);
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return error_with("Erro ao ler metadata", std::strerror(errno));
    if (static_cast<uint64_t>(info.st_size) > MAX_IMAGE_BYTES)
        return make_error(TOO_LARGE_TEXT);
    if (!app_dir)
        return make_error(app_dir.error());
    fs::path folder = *app_dir / "backgrounds";
    if (auto created = util::create_folders_synced(folder); !created)
        return error_with("Erro ao criar diretório backgrounds", created.error().message());
    // Copied under a temporary name, flushed, then renamed: a crash never
    // leaves a partial picture under a background's name.
    fs::path target = folder / (util::new_uuid_v4() + "." + get_extension(source));
    fs::path temporary = temporary_path(folder, BACKGROUND_TEMPORARY);
    if (auto copied = copy_image_file(source, temporary, MAX_IMAGE_BYTES, CopySync::Flush); !copied)
        return copy_error(copied.error());
    util::reach(util::CrashPoint::BackgroundCopied);
    TRY_VOID(rename_into_place(temporary, target, "diretório backgrounds", OnFlushFailure::Remove));
    util::reach(util::CrashPoint::BackgroundPublished);
    return path_text(target);
}

}
