#include "diag/appimage.hpp"

#include "util/quoted.hpp"
#include "util/unicode.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace diag::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_APPIMAGE = "Variavel de ambiente APPIMAGE nao encontrada — app nao esta rodando como AppImage";

}

Result<AppImagePaths> appimage_paths(const std::optional<std::string>& appimage_env)
{
    if (!appimage_env || appimage_env->empty() || !util::unicode::is_valid_utf8(*appimage_env))
        return make_error(NOT_APPIMAGE);
    fs::path current(*appimage_env);
    std::error_code ec;
    if (!current.is_absolute() || !fs::is_regular_file(current, ec))
        return make_error(NOT_APPIMAGE);
    return AppImagePaths { current, fs::path(*appimage_env + ".bak"), fs::path(*appimage_env + ".new") };
}

Result<AppImagePaths> appimage_paths()
{
    const char* value = std::getenv("APPIMAGE");
    return appimage_paths(value ? std::optional<std::string>(value) : std::nullopt);
}

void remove_update_leftovers(const AppImagePaths& paths)
{
    std::error_code ec;
    if (fs::exists(paths.backup, ec)) {
        if (fs::remove(paths.backup, ec))
            std::printf("[updater] Backup antigo removido: %s\n", util::quoted(paths.backup).c_str());
        else
            std::printf("[updater] Falha ao remover backup: %s - %s\n", util::quoted(paths.backup).c_str(), ec.message().c_str());
    }
    if (fs::exists(paths.fresh, ec))
        fs::remove(paths.fresh, ec);
    std::fflush(stdout);
}

}
