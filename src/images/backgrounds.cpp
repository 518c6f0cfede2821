#include "images/backgrounds.hpp"

#include "images/file_copy.hpp"
#include "images/image_files.hpp"
#include "util/crash_point.hpp"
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

// The flushed copy takes its name; on failure the temporary goes.
VoidResult rename_into_place(const fs::path& temporary, const fs::path& target)
{
    if (::rename(temporary.c_str(), target.c_str()) == 0)
        return {};
    auto failure = error_with("Erro ao copiar imagem", std::strerror(errno));
    ::unlink(temporary.c_str());
    return failure;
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
    TRY_VOID(rename_into_place(temporary, target));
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
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return error_with("Erro ao criar diretório backgrounds", ec.message());
    // Copied under a temporary name, flushed, then renamed: a crash never
    // leaves a partial picture under a background's name.
    fs::path target = folder / (util::new_uuid_v4() + "." + get_extension(source));
    fs::path temporary = temporary_path(folder, BACKGROUND_TEMPORARY);
    if (auto copied = copy_image_file(source, temporary, MAX_IMAGE_BYTES, CopySync::Flush); !copied)
        return copy_error(copied.error());
    util::reach(util::CrashPoint::BackgroundCopied);
    TRY_VOID(rename_into_place(temporary, target));
    util::reach(util::CrashPoint::BackgroundPublished);
    return path_text(target);
}

}
