#pragma once

#include "config/build_settings.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The program's generated configuration: identity, the one declared window, the
// updater's settings and the default window icon. Fixed at build time; nothing is
// read from a file at run time. Thread: any (constant data).
namespace config {

struct SemanticVersion {
    int major { 0 };
    int minor { 0 };
    int patch { 0 };
};

// What the shell reports to pages about the package.
struct PackageInfo {
    std::string_view name;         // the product name
    std::string_view version;      // "0.6.0"
    SemanticVersion semver;
    std::string_view authors;      // placeholder, never shown
    std::string_view description;  // placeholder, never shown
    std::string_view package_name; // "projecao-orvalen"
};

// A window the shell creates at start-up. Sizes in logical pixels.
struct WindowConfig {
    std::string_view label;
    std::string_view url; // an app page, e.g. "index.html"
    std::string_view title;
    int width { 0 };
    int height { 0 };
    bool create { true };
    bool center { false };
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    bool fullscreen { false };
    bool maximized { false };
    bool focus { true };
    bool focusable { true };
    bool visible { true };
    bool decorations { true };
    bool transparent { false };
    bool always_on_top { false };
    bool always_on_bottom { false };
    bool visible_on_all_workspaces { false };
    bool content_protected { false };
    bool skip_taskbar { false };
    bool shadow { true };
    bool drag_drop_enabled { true };
    bool zoom_hotkeys_enabled { false };
    bool incognito { false };
};

// Raw, non-premultiplied RGBA rows, top to bottom.
struct RgbaImage {
    int width { 0 };
    int height { 0 };
    std::span<const uint8_t> pixels; // width * height * 4 bytes
};

struct UpdaterConfig {
    std::vector<std::string> endpoints; // release_base_url + "latest.json"
    std::string pubkey;                 // Base64 of the minisign public-key file
    std::string_view windows_install_mode { "passive" };
};

struct AppConfig {
    std::string_view product_name;
    std::string_view executable_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view bundle_type; // "AppImage"
    PackageInfo package;
    std::vector<WindowConfig> windows; // exactly one: "main"
    UpdaterConfig updater;
    RgbaImage default_window_icon; // 32 × 32, from web/public/icons/32x32.png
};

// The configuration, with the updater's address and key taken from `settings`.
AppConfig app_config(const BuildSettings& settings);

// The declared "main" window.
const WindowConfig& main_window();

// The 32 × 32 default window icon of every window that sets none.
RgbaImage default_window_icon();

// "0.6.0" → {0, 6, 0}; a part that is not a number reads as 0.
SemanticVersion parse_version(std::string_view text);

}
