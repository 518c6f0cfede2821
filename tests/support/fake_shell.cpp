/*
 * Keeps windows, monitors, events and posted work in memory, so code that talks to a shell can be
 * tested without a display. Requests that change a window are logged in order and then applied to
 * its record, while queries leave no trace in the log. Flags set by the test make chosen calls
 * fail. Events and posted work run on the caller's stack: emit() calls its listeners at once, and
 * posted functions wait for run_posted(). Handler lists are copied or moved out before they are
 * called, because a handler may register others or destroy the window that holds them.
 */
#include "support/fake_shell.hpp"

namespace test {

// A window already under this label is reset, its handlers included. create_window() refuses
// duplicates before it gets here; a test calling this directly replaces the old one.
FakeShell::Window& FakeShell::add_window(const std::string& label, bool visible)
{
    Window& w = m_windows[label];
    w = Window {};
    w.options.label = label;
    w.visible = visible;
    return w;
}

FakeShell::Window* FakeShell::window(const std::string& label)
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : &it->second;
}

void FakeShell::fire(const std::string& event, const json& payload)
{
    // The copy lets a handler call listen() or unlisten() without disturbing the loop. A handler
    // removed by an earlier one during the same event is therefore still called this time.
    std::vector<shell::EventHandler> handlers;
    auto [begin, end] = m_listeners.equal_range(event);
    for (auto it = begin; it != end; ++it)
        handlers.push_back(it->second.second);
    for (auto& handler : handlers)
        handler(payload);
}

void FakeShell::run_posted()
{
    while (!m_posted.empty()) {
        // Taken off the queue before it runs, so a function may post another. That one runs in
        // this same call, and the loop ends only when nothing new is posted.
        auto fn = std::move(m_posted.front());
        m_posted.pop_front();
        fn();
    }
}

void FakeShell::reload_page(const std::string& label)
{
    Window* w = window(label);
    if (!w)
        return;
    // A handler may destroy the window, which would take the original list with it.
    auto handlers = w->on_reloaded;
    for (auto& handler : handlers)
        handler();
}

void FakeShell::remove_monitor(size_t index)
{
    if (index >= monitors.size())
        return;
    // The name is copied before the erase removes the monitor it belongs to. `primary` is a
    // separate field and stays as it is.
    shell::MonitorChange change { true, monitors[index].name };
    monitors.erase(monitors.begin() + static_cast<std::ptrdiff_t>(index));
    // Reported after the list has changed, so a handler that asks for the monitors sees the new
    // ones. Adding and resizing keep the same order.
    report_monitor_change(change);
}

void FakeShell::add_monitor(const shell::Monitor& monitor)
{
    monitors.push_back(monitor);
    report_monitor_change({ false, monitor.name });
}

void FakeShell::resize_monitor(size_t index, const shell::Monitor& monitor)
{
    if (index >= monitors.size())
        return;
    monitors[index] = monitor;
    // The third field set to true tells a resize from an added monitor, whose report is otherwise
    // alike.
    report_monitor_change({ false, monitor.name, true });
}

void FakeShell::report_monitor_change(const shell::MonitorChange& change)
{
    auto handlers = m_monitor_handlers;
    for (auto& handler : handlers)
        handler(change);
}

// Returns copies in the order of emission, from emit() and emit_to() alike; an empty label marks
// those sent to all.
std::vector<FakeShell::Emitted> FakeShell::events_named(const std::string& event) const
{
    std::vector<Emitted> out;
    for (const auto& e : emitted) {
        if (e.event == event)
            out.push_back(e);
    }
    return out;
}

void FakeShell::post(std::function<void()> fn)
{
    m_posted.push_back(std::move(fn));
}

void FakeShell::emit(const std::string& event, const json& payload)
{
    // Recorded before the listeners run, so events they emit in turn come later in the list.
    emitted.push_back({ "", event, payload });
    fire(event, payload);
}

// Only records the event: listeners registered through listen() are not called, and the window
// need not exist.
void FakeShell::emit_to(const std::string& label, const std::string& event, const json& payload)
{
    emitted.push_back({ label, event, payload });
}

VoidResult FakeShell::try_emit_to(const std::string& label, const std::string& event, const json& payload)
{
    // A missing window fails before anything is recorded, unlike in emit_to().
    if (!window(label))
        return make_error("no window \"" + label + "\"");
    emit_to(label, event, payload);
    return {};
}

shell::ListenerId FakeShell::listen(const std::string& event, shell::EventHandler handler)
{
    // One counter serves all events, so an id alone is enough for unlisten() to find its listener.
    shell::ListenerId id = m_next_listener++;
    m_listeners.emplace(event, std::make_pair(id, std::move(handler)));
    return id;
}

void FakeShell::unlisten(shell::ListenerId id)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->second.first == id) {
            m_listeners.erase(it);
            // Leaves at once, since the erase made the iterator invalid. An unknown id does
            // nothing.
            return;
        }
    }
}

Result<std::vector<shell::Monitor>> FakeShell::available_monitors()
{
    if (fail_monitors)
        return make_error("monitores indisponíveis");
    return monitors;
}

Result<std::optional<shell::Monitor>> FakeShell::primary_monitor()
{
    if (fail_monitors)
        return make_error("monitores indisponíveis");
    return primary;
}

bool FakeShell::has_window(const std::string& label)
{
    return m_windows.contains(label);
}

std::vector<std::string> FakeShell::window_labels()
{
    std::vector<std::string> out;
    for (const auto& [label, w] : m_windows)
        out.push_back(label);
    return out;
}

VoidResult FakeShell::create_window(const shell::WindowOptions& options)
{
    // Logged before the checks, so a refused attempt still shows in `requests`.
    requests.push_back("create " + options.label);
    if (fail_create)
        return make_error("falha ao criar janela " + options.label);
    if (m_windows.contains(options.label))
        return make_error("a window with label `" + options.label + "` already exists");
    Window& w = add_window(options.label, options.visible);
    // Replaces the few options add_window() filled in with the full set. The fullscreen and on-top
    // flags are copied out because later calls change those copies and leave the options as they
    // were at creation.
    w.options = options;
    w.fullscreen = options.fullscreen;
    w.always_on_top = options.always_on_top;
    return {};
}

// The shared first step of requests on an existing window: it logs "hide main" or the like, then
// looks the window up. The entry stays even when the window is missing.
Result<FakeShell::Window*> FakeShell::require(const std::string& label, const char* request)
{
    requests.push_back(std::string(request) + " " + label);
    Window* w = window(label);
    if (!w)
        return make_error("janela não encontrada: " + label);
    return w;
}

VoidResult FakeShell::show(const std::string& label)
{
    TRY(require(label, "show"))->visible = true;
    return {};
}

VoidResult FakeShell::hide(const std::string& label)
{
    Window* w = TRY(require(label, "hide"));
    // The window is checked first, so this failure means a window that exists and stays visible.
    if (fail_hide)
        return make_error("falha ao esconder " + label);
    w->visible = false;
    return {};
}

VoidResult FakeShell::close(const std::string& label)
{
    Window* w = TRY(require(label, "close"));
    // Copied because a close handler may itself destroy the window. In that case the destroy()
    // below finds nothing and returns its error.
    auto handlers = w->on_close;
    for (auto& handler : handlers)
        handler();
    // The handlers have run and the call succeeds, yet the window stays open; "main" closes
    // regardless.
    if (refuse_close && label != "main")
        return {};
    // Goes through the public call, so closing logs two requests, "close x" and then "destroy x".
    return destroy(label);
}

VoidResult FakeShell::destroy(const std::string& label)
{
    Window* w = TRY(require(label, "destroy"));
    // Moved out and the window erased before the handlers run: they find the label free and can
    // create a window under it again. `w` points to nothing after the erase.
    auto handlers = std::move(w->on_destroyed);
    m_windows.erase(label);
    for (auto& handler : handlers)
        handler();
    return {};
}

VoidResult FakeShell::set_fullscreen(const std::string& label, bool on)
{
    TRY(require(label, on ? "fullscreen-on" : "fullscreen-off"))->fullscreen = on;
    return {};
}

VoidResult FakeShell::set_always_on_top(const std::string& label, bool on)
{
    TRY(require(label, on ? "on-top-on" : "on-top-off"))->always_on_top = on;
    return {};
}

VoidResult FakeShell::set_focus(const std::string& label)
{
    TRY(require(label, "focus"))->focused = true;
    return {};
}

VoidResult FakeShell::unminimize(const std::string& label)
{
    TRY(require(label, "unminimize"))->minimized = false;
    return {};
}

VoidResult FakeShell::set_size(const std::string& label, double width, double height)
{
    Window* w = TRY(require(label, "size"));
    // `size` records that a resize was asked for, while the options hold the values inner_size()
    // calculates from.
    w->size = std::make_pair(width, height);
    w->options.width = width;
    w->options.height = height;
    return {};
}

VoidResult FakeShell::set_position(const std::string& label, double x, double y)
{
    Window* w = TRY(require(label, "position"));
    w->options.x = x;
    w->options.y = y;
    return {};
}

VoidResult FakeShell::center(const std::string& label)
{
    TRY(require(label, "center"))->centered = true;
    return {};
}

VoidResult FakeShell::set_icon(const std::string& label, const shell::Icon& icon)
{
    TRY(require(label, "icon"))->icon = icon;
    return {};
}

Result<bool> FakeShell::is_visible(const std::string& label)
{
    Window* w = window(label);
    // The test's flag gives the same error as a missing window, so the caller cannot tell them
    // apart.
    if (!w || fail_visibility)
        return make_error("janela não encontrada: " + label);
    return w->visible;
}

double FakeShell::scale_of(const Window& w) const
{
    // Windows are placed in logical pixels; the scale is that of the monitor
    // their corner lies on (1 off every monitor).
    double x = w.options.x.value_or(0);
    double y = w.options.y.value_or(0);
    for (const auto& m : monitors) {
        // A monitor without a usable scale counts as 1, which also avoids a division by zero.
        double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
        double left = m.x / s;
        double top = m.y / s;
        // Monitors are given in physical pixels, so their edges are divided by the scale first.
        // One at x 3840, 3840 wide with scale 2, spans 1920 up to but not including 3840; a window
        // at x 2000 lies on it. The first match wins.
        if (x >= left && x < left + m.width / s && y >= top && y < top + m.height / s)
            return s;
    }
    return 1.0;
}

Result<shell::Position> FakeShell::outer_position(const std::string& label)
{
    Window* w = window(label);
    if (!w)
        return make_error("janela não encontrada: " + label);
    // Physical pixels, as the real shell answers.
    double scale = scale_of(*w);
    // A window at logical x 2000 on a monitor of scale 2 answers 4000. Fractions are cut off, and
    // a position that was not set counts as 0.
    return shell::Position { static_cast<int32_t>(w->options.x.value_or(0) * scale),
        static_cast<int32_t>(w->options.y.value_or(0) * scale) };
}

Result<shell::Size> FakeShell::inner_size(const std::string& label)
{
    Window* w = window(label);
    if (!w)
        return make_error("janela não encontrada: " + label);
    // The scale follows the window's corner, so moving a window to another monitor can change this
    // answer without a resize.
    double scale = scale_of(*w);
    return shell::Size { static_cast<uint32_t>(w->options.width.value_or(0) * scale),
        static_cast<uint32_t>(w->options.height.value_or(0) * scale) };
}

Result<shell::WindowState> FakeShell::window_state(const std::string& label)
{
    Window* w = window(label);
    if (!w)
        return make_error("janela não encontrada: " + label);
    return shell::WindowState { w->fullscreen, w->always_on_top };
}

void FakeShell::on_window_destroyed(const std::string& label, std::function<void()> handler)
{
    // Without such a window the handler is dropped silently, so the window has to exist before
    // anyone subscribes. The same holds for close and reload handlers.
    if (Window* w = window(label))
        w->on_destroyed.push_back(std::move(handler));
}

void FakeShell::on_close_requested(const std::string& label, std::function<void()> handler)
{
    if (Window* w = window(label))
        w->on_close.push_back(std::move(handler));
}

void FakeShell::on_page_reloaded(const std::string& label, std::function<void()> handler)
{
    if (Window* w = window(label))
        w->on_reloaded.push_back(std::move(handler));
}

void FakeShell::on_monitors_changed(std::function<void(const shell::MonitorChange&)> handler)
{
    m_monitor_handlers.push_back(std::move(handler));
}

Result<std::filesystem::path> FakeShell::resource_dir()
{
    return resources;
}

void FakeShell::exit(int code)
{
    // Only notes the code; the caller keeps running after this returns.
    exit_code = code;
}

void FakeShell::show_fatal_error(const std::string& text)
{
    // Stored before the hook is called, so the hook already finds the text in the list.
    fatal_errors.push_back(text);
    if (on_fatal_error)
        on_fatal_error(text);
}

}
