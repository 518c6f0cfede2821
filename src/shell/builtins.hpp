#pragma once

#include "shell/app_paths.hpp"
#include "shell/args.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The shell's built-in commands ("plugin:<plugin>|<command>") as the pages call
// them through the bridge. Everything here works over the Shell interface, so it
// runs and is tested without a display; the few services that need the desktop
// (file dialog, default browser, re-executing the program) come from a
// BuiltinPlatform that the GTK layer implements.
namespace shell {

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot: "png"
};

struct FileDialogOptions {
    bool multiple { false };
    bool directory { false };
    std::optional<std::string> title;
    std::vector<FileDialogFilter> filters;
};

class BuiltinPlatform {
public:
    virtual ~BuiltinPlatform() = default;

    // Main thread. Shows the native file-open dialog and answers, once, with null
    // (cancelled), one path, or a list of paths when `multiple` is set.
    virtual void open_file_dialog(const FileDialogOptions& options, std::function<void(Result<json>)> done) = 0;
    // Main thread. Hands an (already allowed) URL to the desktop's default handler.
    virtual VoidResult open_url(const std::string& url) = 0;
    // Main thread. Releases the single-instance name and replaces the process
    // with a fresh copy of the program; returns only on failure.
    virtual VoidResult restart() = 0;
};

class UpdaterPlugin;

class Builtins {
public:
    using Done = std::function<void(Result<json>)>;
    // Where page events go; the defaults send them through the Shell without a source.
    using EmitAll = std::function<void(const std::string& source, const std::string& event, const json& payload)>;
    using EmitTo = std::function<void(const std::string& source, const std::string& target, const std::string& event, const json& payload)>;

    Builtins(Shell& shell, BuiltinPlatform& platform, AppPaths paths);

    void set_event_sinks(EmitAll all, EmitTo to);
    // The stable-channel updater behind "plugin:updater|…"; without one those
    // commands answer that they are not available.
    void set_updater(std::shared_ptr<UpdaterPlugin> updater);

    // Main thread. Authorises `key` for the calling window and origin against the
    // permission table, runs it and answers exactly once through `done` (at once,
    // except for the file dialog, which answers when the user is done).
    void call(const std::string& key, const json& args, const std::string& window_label,
        permissions::Origin origin, Done done);

    static bool is_builtin(std::string_view name) { return name.starts_with("plugin:"); }

private:
    Result<json> run(const std::string& key, const json& args, const std::string& window_label, Done& done, bool& answered_later);
    Result<json> window_command(const std::string& command, const Args& args, const std::string& caller);

    Shell& m_shell;
    BuiltinPlatform& m_platform;
    AppPaths m_paths;
    EmitAll m_emit_all;
    EmitTo m_emit_to;
    std::shared_ptr<UpdaterPlugin> m_updater;
};

// The app scheme URL of a page named by a window's options ("index.html#/projection"
// → "orvalen://app/index.html#/projection"). Only pages of the program itself:
// another scheme is an error.
Result<std::string> app_page_url(const std::string& page);

inline constexpr std::string_view APP_ORIGIN = "orvalen://app";

// What "plugin:app|bundle_type" answers: the program is packaged as an AppImage.
inline constexpr std::string_view BUNDLE_TYPE = "appimage";

}
