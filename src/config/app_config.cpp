/*
 * Assembles the program's configuration from constants, the version string and the build settings
 * passed in. Each call to app_config builds a new value, parsing the version into numbers and
 * listing the constant main window as the sole entry. Only the updater's endpoint and key depend
 * on the settings. The icon is a view of static pixel data, not a copy.
 */
#include "config/app_config.hpp"

#include "config/shared_names.hpp"

#include <charconv>

namespace config {

namespace detail {
// 32 rows of 32 pixels at 4 bytes, 4096 bytes in all; default_window_icon must state the same
// dimensions.
extern const uint8_t DEFAULT_ICON_RGBA[32 * 32 * 4];
}

namespace {

// Designated initialisers must follow the order in which WindowConfig declares its fields.
const WindowConfig MAIN_WINDOW {
    .label = MAIN_WINDOW_LABEL,
    .url = MAIN_PAGE,
    .title = MAIN_WINDOW_TITLE,
    .width = 1200,
    .height = 800,
    .create = true,
    .center = true,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .fullscreen = false,
    .maximized = false,
    .focus = true,
    .focusable = true,
    .visible = true,
    .decorations = true,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .content_protected = false,
    .skip_taskbar = false,
    .shadow = true,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .incognito = false,
};

int parse_part(std::string_view part)
{
    int value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character that does not fit, so without the end check "3-beta"
    // would read as 3. It gives 0 here, as do an empty part and a number too large for int.
    if (ec != std::errc() || end != part.data() + part.size())
        return 0;
    return value;
}

}

SemanticVersion parse_version(std::string_view text)
{
    SemanticVersion version;
    int* parts[] = { &version.major, &version.minor, &version.patch };
    for (int* part : parts) {
        auto dot = text.find('.');
        *part = parse_part(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return version;
}

const WindowConfig& main_window() { return MAIN_WINDOW; }

RgbaImage default_window_icon() { return RgbaImage { .width = 32, .height = 32, .pixels = detail::DEFAULT_ICON_RGBA }; }

AppConfig app_config(const BuildSettings& settings)
{
    auto version = app_version();
    return AppConfig {
        .product_name = PRODUCT_NAME,
        .executable_name = PRODUCT_NAME,
        .version = version,
        .identifier = IDENTIFIER,
        .package_name = PACKAGE_NAME,
        .bundle_type = "AppImage",
        .package = PackageInfo {
            .name = PRODUCT_NAME,
            .version = version,
            .semver = parse_version(version),
            .authors = "you",
            .description = "A desktop application",
            .package_name = PACKAGE_NAME,
        },
        .windows = { MAIN_WINDOW },
        .updater = UpdaterConfig {
            .endpoints = { settings.release_base_url + "latest.json" },
            .pubkey = settings.update_public_key,
        },
        .default_window_icon = default_window_icon(),
    };
}

}
