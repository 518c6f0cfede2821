#pragma once

#include "app/projection_payload.hpp"
#include "config/shared_names.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}
namespace db {
class DbState;
}
namespace shell {
class Shell;
}

namespace app {

inline constexpr const char* PROJECTION_LABEL = config::PROJECTION_WINDOW_LABEL;
inline constexpr const char* LAST_PROJECTED_MONITOR_KEY = "last_projected_monitor";
inline constexpr std::chrono::milliseconds READY_FALLBACK_DELAY { 500 };
inline constexpr std::chrono::milliseconds SHOW_FALLBACK_DELAY { 700 };
inline constexpr std::chrono::milliseconds CLEAR_FALLBACK_DELAY { 300 };
// After a show, and after its monitor changed its rectangle, the window is
// checked again this much later (full screen, kept above, on its monitor's
// rectangle): the window manager may have undone a request or not heard it.
inline constexpr std::chrono::milliseconds WINDOW_CHECK_DELAYS[] { std::chrono::milliseconds { 300 }, std::chrono::milliseconds { 1000 } };

// Runs work once, later, on the main thread: the projection's fallbacks. The
// program's form waits on the runtime's timers; tests drive a manual clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Any thread.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// Waits on a steady timer of the runtime's io_context, then posts to the shell's
// main thread, where every window request must run.
class RuntimeScheduler final : public Scheduler {
public:
    RuntimeScheduler(boost::asio::io_context& io, shell::Shell& shell);
    void run_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

private:
    boost::asio::io_context& m_io;
    shell::Shell& m_shell;
};

// The back end's half of projection: the current slide, the monitor the window
// "projection" stands on, the ready handshake (payloads wait for the window's
// page, at most 500 ms) and the paint handshake (a hidden window shows once the
// page has painted the slide, at most 700 ms after the request or after the
// page's ready, never before its page is ready). The window leaves the screen
// when its monitor goes away. Every member runs on the main thread, as do the
// listeners and the fallbacks.
class ProjectionState {
public:
    using DatabaseFn = std::function<std::shared_ptr<db::DbState>()>;

    // Diagnostic lines go to `log`.
    ProjectionState(shell::Shell& shell, std::shared_ptr<Scheduler> scheduler, DatabaseFn database, std::FILE* log = stdout);
    ~ProjectionState();
    ProjectionState(const ProjectionState&) = delete;
    ProjectionState& operator=(const ProjectionState&) = delete;

    // Listens for "projection-painted", "projection-cleared", then "projection-ready", from any window,
    // and for the monitors that come and go (each change emits "monitors-changed" {} to the pages).
    void register_listeners();

    void project_slide(const std::string& monitor, ProjectionPayload payload);
    void project_image(const std::string& monitor, ProjectionPayload payload);
    // Null, or the shell's error when hiding fails (then nothing changes). A
    // visible window whose page is ready is hidden only once the page has drawn
    // itself blank ("projection-clear" / "projection-cleared", or after
    // CLEAR_FALLBACK_DELAY), unless a slide comes first. "projection-closed"
    // carries `request` when the caller gave one, so the console can tell its
    // own close, heard after it may have started something new, from anyone
    // else's.
    VoidResult close_projection(std::optional<uint64_t> request = std::nullopt);
    void reset_projection_window();
    // The stored slide; "Failed to lock state" when its lock was abandoned.
    Result<std::optional<ProjectionPayload>> current_slide() const;
    // Null, or the shell's error when the window cannot be built.
    VoidResult prewarm_projection();

    // For tests and the runner.
    std::string current_monitor() const;
    bool is_ready() const;
    std::optional<uint64_t> awaited_token() const;
    bool suppress_closed_event() const;
    void poison_current_slide_for_tests();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
