#pragma once

#include "shell/shell.hpp"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

// A window layer without a display: keeps windows by label with the state the
// back end's requests give them, records every request and emitted event, and
// lets a test fire events as a page would. The test's thread plays the main
// thread; posted work runs when the test calls run_posted().
class FakeShell final : public shell::Shell {
public:
    using json = shell::json;

    struct Window {
        shell::WindowOptions options;
        bool visible { false };
        bool fullscreen { false };
        bool always_on_top { false };
        bool focused { false };
        bool minimized { false };
        bool centered { false };
        std::optional<std::pair<double, double>> size;
        std::optional<shell::Icon> icon;
        std::vector<std::function<void()>> on_destroyed;
        std::vector<std::function<void()>> on_close;
        std::vector<std::function<void()>> on_reloaded;
    };

    struct Emitted {
        std::string target; // "" for every window
        std::string event;
        json payload;
    };

    // --- test controls ---

    // A window as the console's own window manager would build it.
    Window& add_window(const std::string& label, bool visible = false);
    Window* window(const std::string& label);
    // Delivers an event to the native listeners, as a page's emit would.
    void fire(const std::string& event, const json& payload = json::object());
    void run_posted();
    // The page of the window is lost and loads again, as after its web process ended.
    void reload_page(const std::string& label);
    // The monitor at `index` of `monitors` goes away (taken off the list
    // before the change is reported, as the window system does), or a monitor
    // joins the list.
    void remove_monitor(size_t index);
    void add_monitor(const shell::Monitor& monitor);
    // The monitor at `index` takes the rectangle of `monitor` (a new mode or
    // arrangement) and the change is reported.
    void resize_monitor(size_t index, const shell::Monitor& monitor);
    // Reports a change without touching the list: a window system that
    // announces a removal while the monitor is still listed.
    void report_monitor_change(const shell::MonitorChange& change);
    std::vector<Emitted> events_named(const std::string& event) const;

    std::vector<shell::Monitor> monitors;
    std::optional<shell::Monitor> primary;
    bool fail_monitors { false };
    bool fail_create { false };
    bool fail_hide { false };
    bool fail_visibility { false };
    bool refuse_close { false };
    std::vector<Emitted> emitted;
    std::vector<std::string> requests; // "show projection", "destroy projection", …
    std::optional<int> exit_code;
    std::vector<std::string> fatal_errors;
    std::function<void(const std::string&)> on_fatal_error;

    // --- shell::Shell ---
    void post(std::function<void()> fn) override;
    void emit(const std::string& event, const json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const json& payload) override;
    // Delivered only to a window added with add_window or create_window.
    VoidResult try_emit_to(const std::string& label, const std::string& event, const json& payload) override;
    shell::ListenerId listen(const std::string& event, shell::EventHandler handler) override;
    void unlisten(shell::ListenerId id) override;
    Result<std::vector<shell::Monitor>> available_monitors() override;
    Result<std::optional<shell::Monitor>> primary_monitor() override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    VoidResult create_window(const shell::WindowOptions& options) override;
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
    VoidResult set_icon(const std::string& label, const shell::Icon& icon) override;
    Result<bool> is_visible(const std::string& label) override;
    // Physical pixels: the window's logical geometry times the scale factor of
    // the monitor its corner lies on.
    Result<shell::Position> outer_position(const std::string& label) override;
    Result<shell::Size> inner_size(const std::string& label) override;
    // As the back end last set them, unless a test changed them as a window manager would.
    Result<shell::WindowState> window_state(const std::string& label) override;
    void on_window_destroyed(const std::string& label, std::function<void()> handler) override;
    void on_close_requested(const std::string& label, std::function<void()> handler) override;
    void on_page_reloaded(const std::string& label, std::function<void()> handler) override;
    void on_monitors_changed(std::function<void(const shell::MonitorChange&)> handler) override;
    Result<std::filesystem::path> resource_dir() override;
    void exit(int code) override;
    void show_fatal_error(const std::string& text) override;

    std::filesystem::path resources { "/nonexistent" };

private:
    Result<Window*> require(const std::string& label, const char* request);
    double scale_of(const Window& w) const;

    std::map<std::string, Window> m_windows;
    std::multimap<std::string, std::pair<shell::ListenerId, shell::EventHandler>> m_listeners;
    shell::ListenerId m_next_listener { 1 };
    std::deque<std::function<void()>> m_posted;
    std::vector<std::function<void(const shell::MonitorChange&)>> m_monitor_handlers;
};

}
