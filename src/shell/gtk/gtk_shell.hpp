#pragma once

#include "shell/app_paths.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The window layer on GTK 3 + WebKitGTK: one GtkWindow with one WebKitWebView per
// label, the command bridge, events, the app and local-file schemes and the
// built-in commands. No GTK type appears in this header; the definitions are
// split by concern across src/shell/gtk/, around gtk_shell_impl.hpp.
namespace shell {
class UpdaterPlugin;
}

namespace shell::gtk {

class GtkShell final : public Shell {
public:
    // A program command from a page: the calling window, the name, the arguments
    // and the answer (callable once, from any thread).
    using CommandHandler = std::function<void(const std::string& window_label, const std::string& name,
        const json& args, std::function<void(Result<json>)> answer)>;

    // Main thread, once, before anything else of this class: connects to the
    // display. Fails when there is none.
    static VoidResult initialize();

    // Main thread, after initialize(). `paths` gives the web views' data directory
    // ($APPLOCALDATA) and the file scopes. Creates no window yet.
    explicit GtkShell(AppPaths paths);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Main thread, before the first window.
    void set_command_handler(CommandHandler handler);
    // Run (on the main thread) just before restart replaces the process, to let go
    // of the single-instance name.
    void set_before_restart(std::function<void()> fn);
    // Main thread, before the first window: the stable-channel updater that
    // serves "plugin:updater|check" and "plugin:updater|download_and_install".
    void set_updater(std::shared_ptr<UpdaterPlugin> updater);

    // Main thread, before the first window: one more script injected at document
    // start into every page (after the shell's own bootstrap).
    void add_page_script(std::string source);
    // Main thread. Whether show_fatal_error opens a dialog (on by default; the
    // test build turns it off so a failing start never waits for a click).
    void set_fatal_error_dialogs(bool enabled);

    // Main thread. Runs the event loop until exit() or until the window "main"
    // (or the last window) is gone; returns the exit code.
    int run();

    // Main thread. Calls `function_body` (a JS async function body that may await
    // and return) in the page of `label`; `done` gets its JSON result.
    void run_script(const std::string& label, const std::string& function_body, std::function<void(Result<json>)> done);

    // Main thread. What each window looks like to the window system, for the test hook.
    struct WindowState {
        std::string label;
        std::string title;
        std::string uri;
        bool visible { false };
        bool fullscreen { false };
        bool above { false };
        bool minimized { false };
        bool focused { false };
        bool decorated { true };
        Position position;
        Size size;
    };
    std::vector<WindowState> window_states();

    // --- Shell ---
    void post(std::function<void()> fn) override;
    void emit(const std::string& event, const json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const json& payload) override;
    VoidResult try_emit_to(const std::string& label, const std::string& event, const json& payload) override;
    ListenerId listen(const std::string& event, EventHandler handler) override;
    void unlisten(ListenerId id) override;
    Result<std::vector<Monitor>> available_monitors() override;
    Result<std::optional<Monitor>> primary_monitor() override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    VoidResult create_window(const WindowOptions& options) override;
    VoidResult show(const std::string& label) override;
    VoidResult hide(const std::string& label) override;
    VoidResult close(const std::string& label) override;
    VoidResult destroy(const std::string& label) override;
    VoidResult set_fullscreen(const std::string& label, bool on) override;
    VoidResult set_always_on_top(const std::string& label, bool on) override;
    VoidResult set_focus(const std::string& label) override;
    VoidResult unminimize(const std::string& label) override;
    VoidResult set_size(const std::string& label, double width, double height) override;
    VoidResult set_position(const std::string& label, double x, double y) override;
    VoidResult center(const std::string& label) override;
    VoidResult set_icon(const std::string& label, const Icon& icon) override;
    Result<bool> is_visible(const std::string& label) override;
    Result<Position> outer_position(const std::string& label) override;
    Result<Size> inner_size(const std::string& label) override;
    Result<shell::WindowState> window_state(const std::string& label) override;
    void on_window_destroyed(const std::string& label, std::function<void()> handler) override;
    void on_close_requested(const std::string& label, std::function<void()> handler) override;
    void on_page_reloaded(const std::string& label, std::function<void()> handler) override;
    void on_monitors_changed(std::function<void(const MonitorChange&)> handler) override;
    Result<std::filesystem::path> resource_dir() override;
    void exit(int code) override;
    void show_fatal_error(const std::string& text) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}
