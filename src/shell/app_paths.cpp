/*
 * Derives the program's directories from one home directory and finds them again by variable name.
 * from_home only joins path parts, so its result can name directories that do not exist and can
 * still contain symbolic links. canonical() takes such a set and returns a second one with the
 * links resolved; the original stays unchanged.
 */
#include "shell/app_paths.hpp"

#include <glib.h>

#include <system_error>

namespace shell {

namespace {
constexpr std::string_view IDENTIFIER = "app.orvalen.projecao";
}

AppPaths AppPaths::from_home(const std::filesystem::path& home)
{
    AppPaths paths;
    paths.home = home;
    paths.localdata = home / ".local" / "share";
    paths.appconfig = home / ".config" / IDENTIFIER;
    paths.appdata = paths.localdata / IDENTIFIER;
    paths.applocaldata = paths.localdata / IDENTIFIER;
    paths.appcache = home / ".cache" / IDENTIFIER;
    paths.applog = paths.appdata / "logs";
    return paths;
}

AppPaths AppPaths::for_current_user() { return from_home(g_get_home_dir()); }

std::optional<std::filesystem::path> AppPaths::variable(std::string_view name) const
{
    if (name == "$HOME")
        return home;
    if (name == "$LOCALDATA")
        return localdata;
    if (name == "$APPCONFIG")
        return appconfig;
    if (name == "$APPDATA")
        return appdata;
    if (name == "$APPLOCALDATA")
        return applocaldata;
    if (name == "$APPCACHE")
        return appcache;
    if (name == "$APPLOG")
        return applog;
    return std::nullopt;
}

AppPaths AppPaths::canonical() const
{
    auto resolve = [](const std::filesystem::path& path) {
        std::error_code ec;
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        // weakly_canonical reports failure through ec instead of throwing. The path is then only
        // normalised as text, so /a/./b/../c becomes /a/c with its links unresolved, and the other
        // paths are not affected.
        return ec ? path.lexically_normal() : resolved;
    };
    return AppPaths {
        .home = resolve(home),
        .localdata = resolve(localdata),
        .appconfig = resolve(appconfig),
        .appdata = resolve(appdata),
        .applocaldata = resolve(applocaldata),
        .appcache = resolve(appcache),
        .applog = resolve(applog),
    };
}

}
