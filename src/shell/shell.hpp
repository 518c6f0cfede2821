#pragma once

#include "config/shared_names.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The thin window layer the back end sees. The GTK/WebKit implementation lives in
// src/shell/gtk/; the command runner and the tests use HeadlessShell
// (src/shell/headless_shell.hpp) or tests/support/FakeShell. Core code never
// includes a GTK header.
namespace shell {

using json = nlohmann::ordered_json;

// One monitor as the window system reports it; geometry in physical pixels.
struct Monitor {
    std::optional<std::string> name;
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    double scale_factor { 1.0 };
};

// A monitor that the window system has just added or removed, or whose
// rectangle has changed (a new mode, position or scale; `removed` is false).
struct MonitorChange {
    bool removed { false };
    // Its reported name, as Monitor::name gives it.
    std::optional<std::string> name;
    bool resized { false };
};

// What the window manager says of a window's state.
struct WindowState {
    bool fullscreen { false };
    bool above { false };
};

// Options of a window built at run time (the configured "main" window and the
// "projection" window). Geometry in logical pixels; unset means the default.
struct WindowOptions {
    std::string label;
    std::string url { config::MAIN_PAGE }; // a page of the app scheme, e.g. "index.html#/projection"
    std::string title;
    std::optional<double> x, y, width, height;
    bool visible { true };
    bool decorations { true };
    bool resizable { true };
    bool always_on_top { false };
    bool focus { true };
    bool fullscreen { false };
    bool center { false };
    bool skip_taskbar { false };
};

struct Position {
    int32_t x { 0 };
    int32_t y { 0 };
};

struct Size {
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// Raw RGBA pixels for a window icon.
struct Icon {
    std::vector<uint8_t> rgba;
    uint32_t width { 0 };
    uint32_t height { 0 };
};

using EventHandler = std::function<void(const json& payload)>;
using ListenerId = uint64_t;

// Where an event is delivered: every window (and the native listeners), or one label.
enum class EventTarget {
    All,
    Label,
};

class Shell {
public:
    virtual ~Shell() = default;

    // --- Any thread, never blocks ---

    // Runs fn on the main (event-loop) thread.
    virtual void post(std::function<void()> fn) = 0;

    // Sends an event to the native listeners and to every window's page, in the
    // order the calls were made.
    virtual void emit(const std::string& event, const json& payload) = 0;

    // Sends an event to the page of one window only (native listeners do not hear it).
    virtual void emit_to(const std::string& label, const std::string& event, const json& payload) = 0;

    // emit_to for a sender that waits for the page's answer: fails at once,
    // with the reason, when the event cannot reach that window (no window has
    // the label, or the program is closing), so the sender need not wait.
    [[nodiscard]] virtual VoidResult try_emit_to(const std::string& label, const std::string& event, const json& payload) = 0;

    // --- Main thread only ---

    // Native listener for an event emitted by the back end or by any page.
    virtual ListenerId listen(const std::string& event, EventHandler handler) = 0;
    virtual void unlisten(ListenerId id) = 0;

    virtual Result<std::vector<Monitor>> available_monitors() = 0;
    // nullopt when the window system names no primary monitor.
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;

    virtual bool has_window(const std::string& label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    virtual VoidResult create_window(const WindowOptions& options) = 0;
    virtual VoidResult show(const std::string& label) = 0;
    virtual VoidResult hide(const std::string& label) = 0;
    // Asks the window to close, as the title bar's close button would.
    virtual VoidResult close(const std::string& label) = 0;
    virtual VoidResult destroy(const std::string& label) = 0;
    // Full screen on the monitor the window stands on.
    virtual VoidResult set_fullscreen(const std::string& label, bool on) = 0;
    virtual VoidResult set_always_on_top(const std::string& label, bool on) = 0;
    virtual VoidResult set_focus(const std::string& label) = 0;
    virtual VoidResult unminimize(const std::string& label) = 0;
    virtual VoidResult set_size(const std::string& label, double width, double height) = 0;
    virtual VoidResult set_position(const std::string& label, double x, double y) = 0;
    virtual VoidResult center(const std::string& label) = 0;
    virtual VoidResult set_icon(const std::string& label, const Icon& icon) = 0;
    virtual Result<bool> is_visible(const std::string& label) = 0;
    // Physical pixels.
    virtual Result<Position> outer_position(const std::string& label) = 0;
    virtual Result<Size> inner_size(const std::string& label) = 0;
    // Full screen and kept above, as the window manager last reported them.
    virtual Result<WindowState> window_state(const std::string& label) = 0;

    // Called once when the window with that label is destroyed (by anyone).
    virtual void on_window_destroyed(const std::string& label, std::function<void()> handler) = 0;
    // Called when the window is asked to close (before it closes; cannot veto).
    virtual void on_close_requested(const std::string& label, std::function<void()> handler) = 0;
    // Called each time the window's page is lost and its page loads anew in the
    // same window (its web process ended and was started again).
    virtual void on_page_reloaded(const std::string& label, std::function<void()> handler) = 0;
    // Called for every monitor added or removed, as soon as the window system
    // says so, before the windows it moves are drawn again. A removal is only
    // reported once the monitor is really gone.
    virtual void on_monitors_changed(std::function<void(const MonitorChange&)> handler) = 0;

    // The directory of the running executable; the seed lies at resources/ruzeze.db below it.
    virtual Result<std::filesystem::path> resource_dir() = 0;

    // Ends the event loop; the process exits with code.
    virtual void exit(int code) = 0;

    // Main thread. Shows a fatal start-up error in a native dialog and returns
    // when the operator has closed it; does nothing without a display or under
    // the test hook (the default).
    virtual void show_fatal_error(const std::string& text) { (void)text; }
};

}
