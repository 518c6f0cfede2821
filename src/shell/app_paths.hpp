#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

// The directories that the permission table's path variables stand for. All are
// derived from one home directory, so tests build them from a temporary folder.
struct AppPaths {
    std::filesystem::path home;         // $HOME
    std::filesystem::path localdata;    // $LOCALDATA     ~/.local/share
    std::filesystem::path appconfig;    // $APPCONFIG     ~/.config/app.orvalen.projecao
    std::filesystem::path appdata;      // $APPDATA       ~/.local/share/app.orvalen.projecao
    std::filesystem::path applocaldata; // $APPLOCALDATA  ~/.local/share/app.orvalen.projecao (web views' data lives here)
    std::filesystem::path appcache;     // $APPCACHE      ~/.cache/app.orvalen.projecao
    std::filesystem::path applog;       // $APPLOG        ~/.local/share/app.orvalen.projecao/logs

    // Builds every path from `home` (which should be absolute). The program reads
    // no environment variable for these: XDG overrides are not honoured.
    static AppPaths from_home(const std::filesystem::path& home);

    // from_home(g_get_home_dir()). GLib caches the home per process, so core code
    // that tests exercise takes an AppPaths (or a home) instead of calling this.
    // Thread: any.
    static AppPaths for_current_user();

    // The program's data directory, "$HOME/.orvalen".
    std::filesystem::path data_dir() const { return home / ".orvalen"; }

    // The value of a variable by its name with the "$" ("$HOME", "$APPLOG", …);
    // nothing for an unknown name.
    std::optional<std::filesystem::path> variable(std::string_view name) const;

    // A copy with every path resolved through symbolic links (the parts that
    // exist), so scope checks compare canonical paths with canonical roots.
    AppPaths canonical() const;
};

}
