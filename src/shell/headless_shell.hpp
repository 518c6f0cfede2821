/*
 * Stands in for a real window layer, so that code written against Shell can run in a plain
 * process. Events can be watched through one observer, while queries about windows or monitors
 * answer as on a machine that has none. The queue is the only state shared between threads;
 * listeners, observer and exit code have no lock and belong to the thread that runs the posted
 * work.
 */
#pragma once

#include "shell/shell.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace shell {

// A shell without a display: no windows, no monitors. The command runner and
// the core tests use it. The thread that calls run_until() plays the main thread.
class HeadlessShell final : public Shell {
public:
    // Called (on the main thread) for every event emitted, to any target.
    using EventObserver = std::function<void(const std::string& target, const std::string& event, const json& payload)>;

    explicit HeadlessShell(std::filesystem::path resource_dir);

    // Replaces the previous observer; an empty function turns observing off. Set it before the
    // queue runs, since deliver() reads it without a lock.
    void set_event_observer(EventObserver observer) { m_observer = std::move(observer); }

    // Runs posted work on the calling thread until done() is true.
    void run_until(const std::function<bool()>& done);
    // Runs whatever is queued now, without waiting.
    void run_pending();

    void post(std::function<void()> fn) override;
    void emit(const std::string& event, const json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const json& payload) override;
    // The runner's observer stands in for every window: always delivered.
    VoidResult try_emit_to(const std::string& label, const std::string& event, const json& payload) override;
    ListenerId listen(const std::string& event, EventHandler handler) override;
    void unlisten(ListenerId id) override;

    // An empty list counts as success, so callers see "no monitors" and not a failed query.
    Result<std::vector<Monitor>> available_monitors() override { return std::vector<Monitor> {}; }
    // The outer Result succeeds while the inner optional is empty; naming the type keeps the two
    // layers apart.
    Result<std::optional<Monitor>> primary_monitor() override { return std::optional<Monitor> {}; }

    bool has_window(const std::string&) override { return false; }
    std::vector<std::string> window_labels() override { return {}; }
    VoidResult create_window(const WindowOptions&) override;
    VoidResult show(const std::string& label) override { return no_window(label); }
    VoidResult hide(const std::string& label) override { return no_window(label); }
    VoidResult close(const std::string& label) override { return no_window(label); }
    VoidResult destroy(const std::string& label) override { return no_window(label); }
    VoidResult set_fullscreen(const std::string& label, bool) override { return no_window(label); }
    VoidResult set_always_on_top(const std::string& label, bool) override { return no_window(label); }
    VoidResult set_focus(const std::string& label) override { return no_window(label); }
    VoidResult unminimize(const std::string& label) override { return no_window(label); }
    VoidResult set_size(const std::string& label, double, double) override { return no_window(label); }
    VoidResult set_position(const std::string& label, double, double) override { return no_window(label); }
    VoidResult center(const std::string& label) override { return no_window(label); }
    VoidResult set_icon(const std::string& label, const Icon&) override { return no_window(label); }
    Result<bool> is_visible(const std::string& label) override;
    Result<Position> outer_position(const std::string& label) override;
    Result<Size> inner_size(const std::string& label) override;
    Result<WindowState> window_state(const std::string& label) override;
    // The handler is dropped: without windows there is nothing that could trigger it.
    void on_window_destroyed(const std::string&, std::function<void()>) override { }
    void on_close_requested(const std::string&, std::function<void()>) override { }
    void on_page_reloaded(const std::string&, std::function<void()>) override { }
    void on_monitors_changed(std::function<void(const MonitorChange&)>) override { }

    Result<std::filesystem::path> resource_dir() override { return m_resource_dir; }
    // Only records the code. run_until() looks at nothing but done(), so a caller that wants to
    // stop here must test exit_code() in that predicate.
    void exit(int code) override;

    // Empty until exit() is called, which tells exit(0) apart from no exit at all. A later call
    // overwrites the code.
    std::optional<int> exit_code() const { return m_exit_code; }

private:
    static VoidResult no_window(const std::string& label);
    void deliver(const std::string& target, const std::string& event, const json& payload);

    std::filesystem::path m_resource_dir;
    // Guards m_queue alone. It is not recursive, so no task or handler may run while it is held.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    // Keyed by event name, with several listeners allowed per name. The id sits beside the handler
    // because unlisten() gets only the id and searches for it.
    std::multimap<std::string, std::pair<ListenerId, EventHandler>> m_listeners;
    ListenerId m_next_listener { 1 };
    EventObserver m_observer;
    std::optional<int> m_exit_code;
};

}
