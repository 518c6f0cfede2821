#pragma once

#include "shell/builtins.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/schemes.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// Internal to src/shell/gtk/: the state that GtkShell's files share (the windows,
// the event queue, the listeners) and the helpers they have in common.
namespace shell::gtk {

inline constexpr const char* HANDLER_NAME = "orvalen";

inline std::string not_found(const std::string& label)
{
    return "janela não encontrada: " + label;
}

inline std::string dump(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

inline bool is_app_page(const char* uri)
{
    return uri && std::string_view(uri).starts_with(std::string(APP_ORIGIN) + "/");
}

struct Window {
    std::string label;
    GtkWindow* window { nullptr }; // owned by GTK until destroyed
    WebKitWebView* view { nullptr };
    GObjectPtr<WebKitUserContentManager> content;
    GdkWindowState state {};
    std::optional<std::pair<int, int>> requested_position; // logical, for windows not mapped yet
    // Full screen asked for before the window was mapped: applied once the window
    // manager has mapped it where it was asked to stand.
    bool fullscreen_pending { false };
    // The window manager has mapped the window, so it stands where it was put.
    // GTK calls a window mapped as soon as it asks for the map; until the map
    // notice arrives a reparenting window manager may hold it in a frame not yet
    // placed (at 0,0), and reading its position or monitor then gives the first
    // monitor.
    bool placed { false };
    // Shown again and kept off the screen until its page has drawn a frame in
    // the mapped view (the reveal under way; 0: none). See show_when_painted.
    uint64_t reveal { 0 };
    std::vector<std::function<void()>> on_destroyed;
    std::vector<std::function<void()>> on_close;
    std::vector<std::function<void()>> on_reloaded;
};

// One page call waiting for its answer. The WebKit objects are touched only on
// the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply { nullptr };
    GObjectPtr<JSCContext> context;
    bool answered { false };
};

struct QueuedEvent {
    std::optional<std::string> target; // nothing: every window and the native listeners
    std::string event;
    json payload;
    std::string source;
};

struct GtkShell::Impl : BuiltinPlatform {
    GtkShell& self;
    AppPaths paths;
    std::thread::id main_thread { std::this_thread::get_id() };
    SchemeContext scheme_context;
    GObjectPtr<WebKitWebContext> web_context;
    WebKitHardwareAccelerationPolicy acceleration { WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER };
    std::map<std::string, std::unique_ptr<Window>> windows;
    // What other threads may ask about the windows: which labels are open and
    // whether the loop is ending (queued events then reach no page).
    std::mutex open_mutex;
    std::set<std::string> open_labels;
    bool closing { false };
    std::map<ListenerId, std::pair<std::string, EventHandler>> listeners;
    ListenerId next_listener { 1 };
    CommandHandler command_handler;
    std::function<void()> before_restart;
    Builtins builtins;
    std::optional<int> exit_code;
    bool loop_running { false };
    std::vector<std::string> page_scripts;
    bool fatal_dialogs { true };
    uint64_t last_reveal { 0 };
    std::vector<std::function<void(const MonitorChange&)>> monitor_handlers;

    std::mutex event_mutex;
    std::deque<QueuedEvent> events;
    bool drain_scheduled { false };

    Impl(GtkShell& shell, AppPaths app_paths)
        : self(shell)
        , paths(std::move(app_paths))
        , builtins(shell, *this, paths)
    {
        scheme_context.paths = paths.canonical();
        scheme_context.label_of = [this](WebKitWebView* view) -> std::optional<std::string> {
            if (auto* w = find_by_view(view))
                return w->label;
            return std::nullopt;
        };
        builtins.set_event_sinks(
            [this](const std::string& source, const std::string& event, const json& payload) {
                enqueue({ std::nullopt, event, payload, source });
            },
            [this](const std::string& source, const std::string& target, const std::string& event, const json& payload) {
                enqueue({ target, event, payload, source });
            });
    }

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

    Window* find(const std::string& label)
    {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    Window* find_by_view(WebKitWebView* view)
    {
        for (auto& [label, w] : windows) {
            if (w->view == view)
                return w.get();
        }
        return nullptr;
    }

    Result<Window*> require(const std::string& label)
    {
        if (auto* w = find(label))
            return w;
        return make_error(not_found(label));
    }

    // --- web context, created with the first view (web_context.cpp) ---

    WebKitWebContext* context();
    void choose_painting();
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);

    // --- events (events.cpp) ---

    void enqueue(QueuedEvent event);
    void drain_events();
    void deliver(const QueuedEvent& e);
    static void send_event(Window* w, const std::string& message);

    // --- command bridge (bridge.cpp) ---

    void answer(const std::shared_ptr<PendingReply>& pending, Result<json> result);
    std::function<void(Result<json>)> answer_fn(std::shared_ptr<PendingReply> pending);
    void on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

    // --- window signals (windows.cpp) ---

    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer data);
    void fullscreen_on_own_monitor(Window* w);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget* widget, gpointer data);
    void window_gone(const std::string& label);
    void show_when_painted(Window* w);
    void end_reveal(const std::string& label, uint64_t reveal);

    // --- geometry (monitors.cpp) ---

    GdkMonitor* monitor_of(Window* w);
    static int monitor_index(GdkDisplay* display, GdkMonitor* monitor);
    static Monitor describe(GdkMonitor* monitor);
    int scale_of(Window* w);
    void watch_monitors();
    void forget_monitors();
    void watch_geometry(GdkMonitor* monitor);
    static void on_monitor_added(GdkDisplay*, GdkMonitor* monitor, gpointer data);
    static void on_monitor_geometry(GdkMonitor* monitor, GParamSpec*, gpointer data);
    static void on_monitor_removed(GdkDisplay* display, GdkMonitor* monitor, gpointer data);
    void report_monitor_change(const MonitorChange& change);

    // --- BuiltinPlatform (dialogs.cpp, opener.cpp, restart.cpp) ---

    void open_file_dialog(const FileDialogOptions& options, std::function<void(Result<json>)> done) override;
    VoidResult open_url(const std::string& url) override;
    VoidResult restart() override;
};

}
