#include "app/projection.hpp"

#include "app/monitors.hpp"
#include "db/db_state.hpp"
#include "db/settings.hpp"
#include "diag/telemetry_store.hpp"
#include "shell/shell.hpp"
#include "util/log_line.hpp"
#include "util/poison_mutex.hpp"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace app {

namespace {

constexpr const char* UPDATE_EVENT = "update_projection";
constexpr const char* CLOSED_EVENT = "projection-closed";
constexpr const char* READY_EVENT = "projection-ready";
constexpr const char* PAINTED_EVENT = "projection-painted";
constexpr const char* CLEAR_EVENT = "projection-clear";
constexpr const char* CLEARED_EVENT = "projection-cleared";
constexpr const char* MONITORS_CHANGED_EVENT = "monitors-changed";
constexpr const char* PAUSED_EVENT = "projection-paused";
constexpr const char* RESUMED_EVENT = "projection-resumed";
constexpr const char* PROJECTION_TITLE = "Orvalen — Projeção";
// How many more looks a window re-fitted by a check gets, a second apart.
constexpr int WINDOW_REFIT_RETRIES = 2;

const char* text(bool value)
{
    return value ? "true" : "false";
}

// The acknowledged token of a "projection-painted" payload: a non-negative
// integer member "token", else 0 (which acknowledges nothing).
uint64_t acknowledged_token(const json& payload)
{
    if (!payload.is_object())
        return 0;
    auto it = payload.find("token");
    if (it == payload.end())
        return 0;
    if (it->is_number_unsigned())
        return it->get<uint64_t>();
    if (it->is_number_integer() && it->get<int64_t>() >= 0)
        return static_cast<uint64_t>(it->get<int64_t>());
    return 0;
}

}

RuntimeScheduler::RuntimeScheduler(boost::asio::io_context& io, shell::Shell& shell)
    : m_io(io)
    , m_shell(shell)
{
}

void RuntimeScheduler::run_after(std::chrono::milliseconds delay, std::function<void()> fn)
{
    auto timer = std::make_shared<boost::asio::steady_timer>(m_io, delay);
    timer->async_wait([timer, fn = std::move(fn), &shell = m_shell](const boost::system::error_code& ec) mutable {
        if (!ec)
            shell.post(std::move(fn));
    });
}

struct ProjectionState::Impl : std::enable_shared_from_this<Impl> {
    Impl(shell::Shell& shell, std::shared_ptr<Scheduler> scheduler, DatabaseFn database, std::FILE* log_out)
        : shell(shell)
        , scheduler(std::move(scheduler))
        , database(std::move(database))
        , log_out(log_out)
    {
    }

    shell::Shell& shell;
    std::shared_ptr<Scheduler> scheduler;
    DatabaseFn database;
    std::FILE* log_out;

    void log(const std::string& line) { util::log_line(log_out, line); }

    // Each state has a lock of its own; no operation holds two at once.
    util::Poisonable<std::optional<ProjectionPayload>> current_slide;
    mutable std::mutex monitor_mutex;
    std::string monitor;
    // The monitor the window stood on when it went away (under monitor_mutex):
    // until it comes back, nothing shows the window, which the window manager
    // would put on another monitor.
    std::string lost_monitor;
    struct Ready {
        std::optional<ProjectionPayload> pending;
        bool ready { false };
    };
    mutable std::mutex ready_mutex;
    Ready ready;
    mutable std::mutex suppress_mutex;
    bool suppress_closed { false };
    std::mutex token_mutex;
    uint64_t next_token { 0 };
    mutable std::mutex pending_show_mutex;
    std::optional<uint64_t> pending_show;
    // The payload that carries the awaited token, sent again to a page that
    // says it is ready while the window still waits for its paint.
    std::optional<ProjectionPayload> awaited_payload;
    // A stop waits for the page to have drawn itself blank before hiding the
    // window (under pending_show_mutex).
    std::optional<uint64_t> pending_hide;
    // Whether a destruction handler is attached to the window that exists now.
    bool watching_window { false };
    // The show sequence ran and nothing of this side has taken full screen or
    // keep-above away since (a hide, a lost monitor): the checks after a show
    // ask for them again if the window manager dropped them.
    std::atomic<bool> presented { false };

    bool window_exists() { return shell.has_window(PROJECTION_LABEL); }

    // Whether the window's corner already lies on the monitor called `name`.
    // The console replaces a window on another monitor itself; when that
    // happens before this side heard of the change, the monitor state still
    // names the old monitor, and the window standing on the requested one is
    // the console's new window, not a stale one to destroy.
    bool window_stands_on(const std::string& name)
    {
        auto monitors = shell.available_monitors();
        auto position = shell.outer_position(PROJECTION_LABEL);
        if (!monitors || !position)
            return false;
        for (size_t i = 0; i < monitors->size(); ++i) {
            const auto& m = (*monitors)[i];
            if (monitor_name(m.name, i) != name)
                continue;
            // Both the monitor list and the window position are in physical
            // pixels, so no scale factor enters the comparison.
            int64_t x = position->x;
            int64_t y = position->y;
            return x >= m.x && x < int64_t { m.x } + m.width && y >= m.y && y < int64_t { m.y } + m.height;
        }
        return false;
    }

    void store_slide(const ProjectionPayload& payload)
    {
        // A slide that comes while a stop blanks the page keeps the window.
        {
            std::lock_guard lock(pending_show_mutex);
            pending_hide.reset();
        }
        // A poisoned slide lock skips storing; the projection goes on.
        (void)current_slide.with([&](std::optional<ProjectionPayload>& slide) { slide = payload; });
    }

    std::string read_monitor() const
    {
        std::lock_guard lock(monitor_mutex);
        return monitor;
    }

    void set_monitor(const std::string& name)
    {
        std::lock_guard lock(monitor_mutex);
        monitor = name;
    }

    bool read_ready() const
    {
        std::lock_guard lock(ready_mutex);
        return ready.ready;
    }

    void clear_ready()
    {
        std::lock_guard lock(ready_mutex);
        ready.ready = false;
        ready.pending.reset();
    }

    // A payload still waiting for the page belongs to the projection that a
    // stop ended: emitted on the page's ready, it would come back.
    void drop_pending_payload()
    {
        std::lock_guard lock(ready_mutex);
        ready.pending.reset();
    }

    void set_suppress(bool value)
    {
        std::lock_guard lock(suppress_mutex);
        suppress_closed = value;
    }

    // The flag describes one destruction: reading it consumes it, so a later
    // destruction that the back end did not ask for is reported again.
    bool take_suppress()
    {
        std::lock_guard lock(suppress_mutex);
        return std::exchange(suppress_closed, false);
    }

    void drop_awaited_token()
    {
        std::lock_guard lock(pending_show_mutex);
        pending_show.reset();
        awaited_payload.reset();
        pending_hide.reset();
    }

    bool monitor_is_lost() const
    {
        std::lock_guard lock(monitor_mutex);
        return !lost_monitor.empty() && lost_monitor == monitor;
    }

    VoidResult hide_window()
    {
        presented = false;
        (void)shell.set_fullscreen(PROJECTION_LABEL, false);
        (void)shell.set_always_on_top(PROJECTION_LABEL, false);
        return shell.hide(PROJECTION_LABEL);
    }

    // Hidden before anything else about the window reaches the window
    // manager, which would otherwise show it leaving full screen (shrunk, or
    // moved onto the console when its monitor has gone); then full screen and
    // keep-above off for its next show. False when the hide failed.
    bool take_off_screen()
    {
        presented = false;
        bool hidden = static_cast<bool>(shell.hide(PROJECTION_LABEL));
        (void)shell.set_fullscreen(PROJECTION_LABEL, false);
        (void)shell.set_always_on_top(PROJECTION_LABEL, false);
        return hidden;
    }

    // A hidden window keeps the last frame it drew and puts it on screen for a
    // frame or two when it is shown again, before the slide it is shown for:
    // the page draws itself blank first, and the window is hidden once that
    // frame is drawn (or after CLEAR_FALLBACK_DELAY).
    void clear_then_hide()
    {
        uint64_t token;
        {
            std::lock_guard lock(token_mutex);
            token = ++next_token;
        }
        {
            std::lock_guard lock(pending_show_mutex);
            pending_hide = token;
        }
        shell.emit(CLEAR_EVENT, json { { "token", token } });
        std::weak_ptr<Impl> weak = weak_from_this();
        scheduler->run_after(CLEAR_FALLBACK_DELAY, [weak, token] {
            if (auto self = weak.lock())
                self->hide_after_clear(token);
        });
    }

    // Whether `slot` still awaits `token`; afterwards it awaits nothing.
    bool claim(std::optional<uint64_t>& slot, uint64_t token)
    {
        std::lock_guard lock(pending_show_mutex);
        if (slot != token)
            return false;
        slot.reset();
        return true;
    }

    void hide_after_clear(uint64_t token)
    {
        if (!claim(pending_hide, token))
            return;
        if (window_exists() && !hide_window())
            log("[projection] Falha ao esconder a janela depois de limpá-la");
    }

    void persist_last_monitor(const std::string& name)
    {
        auto db = database ? database() : nullptr;
        if (!db)
            return;
        (void)db->with_db_or_skip([&](db::sqlite::Connection& conn) -> VoidResult {
            auto saved = db::settings::set_setting(conn, LAST_PROJECTED_MONITOR_KEY, name);
            if (!saved) {
                log("Erro ao salvar último monitor: " + saved.error());
                // A JSON writer, not string pasting: the error text may hold
                // quotes, backslashes or control characters.
                json payload = json::object();
                payload["source"] = "projection.persistMonitor";
                payload["message"] = saved.error();
                (void)db::telemetry::insert_event(conn, "error", payload.dump(-1, ' ', false, json::error_handler_t::replace));
            }
            return {};
        });
    }

    // Attaches the destruction and page-reload handlers to the window that
    // exists now, once per window. prewarmed windows also report their
    // destruction to the pages.
    void watch_window(bool prewarmed)
    {
        if (watching_window)
            return;
        watching_window = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        shell.on_window_destroyed(PROJECTION_LABEL, [weak, prewarmed] {
            if (auto self = weak.lock())
                self->on_window_destroyed(prewarmed);
        });
        shell.on_page_reloaded(PROJECTION_LABEL, [weak] {
            if (auto self = weak.lock())
                self->on_page_reloaded();
        });
    }

    // The same window with a new page: what waited for the old page's ready
    // waits for the new one's. A paint still awaited stays awaited; the new
    // page gets its payload again once it is ready (on_ready).
    void on_page_reloaded()
    {
        log("[projection] Página da projeção recarregada; aguardando projection-ready");
        clear_ready();
    }

    // The ready flag speaks for one page: whoever destroyed its window (the
    // console does, on a monitor change), the next window's page has not said
    // it yet, and a payload sent before it does is lost while it loads.
    void on_window_destroyed(bool prewarmed)
    {
        watching_window = false;
        presented = false;
        // A paint still awaited belongs to the window that is gone: its fallback
        // must not show whatever window comes next.
        drop_awaited_token();
        clear_ready();
        bool suppressed = take_suppress();
        if (!prewarmed || suppressed)
            return;
        log("[projection] Janela de projeção destruída, emitindo evento projection-closed");
        std::lock_guard lock(monitor_mutex);
        monitor.clear();
        shell.emit(CLOSED_EVENT, json { { "reason", "destroyed" } });
    }

    // The diagnostic lines that tell project_slide and project_image apart.
    struct SettleLines {
        const char* waiting;
        const char* adopting_prefix;
        const char* replacing;
    };

    // What a payload for `monitor` does to the window: with no window, or after
    // destroying one that stands on another monitor, record and persist the
    // monitor and wait for the console's next window (false); otherwise the
    // window is reused (true), adopted first when its monitor is not known or
    // it already stands on the requested one.
    bool settle_window(const std::string& monitor, bool window, const std::string& current, const SettleLines& lines, bool remember)
    {
        // Only what the operator projects is remembered for the next start:
        // the console's start-up "empty" slide names the monitor it prepared
        // its window on, which on a laptop at home is the console's own.
        auto record = [&] {
            set_monitor(monitor);
            if (remember)
                persist_last_monitor(monitor);
        };
        if (!window) {
            record();
            log(lines.waiting);
            return false;
        }
        watch_window(false);
        if (current.empty()) {
            log("[projection] Sincronizando monitor state com janela existente (frontend prewarm)");
        } else if (current != monitor && window_stands_on(monitor)) {
            log(std::string(lines.adopting_prefix) + monitor + "', adotando");
        } else if (current != monitor && read_ready() && move_to(monitor)) {
            // Its page loaded: a send for another monitor (a clock tick that
            // overtook the console's move, the projection going back to the
            // projector it was moved away from) takes the window there
            // instead of costing the page, seconds on a slow machine.
            log("[projection] Janela levada ao monitor '" + monitor + "'");
        } else if (current != monitor) {
            log(lines.replacing);
            clear_ready();
            destroy_window();
            record();
            log(lines.waiting);
            return false;
        } else {
            return true;
        }
        record();
        return true;
    }

    void destroy_window()
    {
        set_suppress(true);
        drop_awaited_token();
        if (!shell.destroy(PROJECTION_LABEL))
            set_suppress(false);
    }

    void show_sequence()
    {
        (void)shell.show(PROJECTION_LABEL);
        (void)shell.set_fullscreen(PROJECTION_LABEL, true);
        (void)shell.set_always_on_top(PROJECTION_LABEL, true);
        (void)shell.set_focus(PROJECTION_LABEL);
        presented = true;
        // The window manager may show a window that had another size before
        // at that old size (seen after a replug in another mode or place).
        schedule_checks();
    }

    // Puts the window on the monitor called `name` for the payload on its
    // way, which shows it once painted: a shown window leaves the screen
    // first, so it is never seen dragged across. False when `name` is not listed.
    bool move_to(const std::string& name)
    {
        if (!find_monitor(name))
            return false;
        auto visible = shell.is_visible(PROJECTION_LABEL);
        if (visible && *visible) {
            drop_awaited_token();
            if (!take_off_screen())
                return false;
        }
        return fit_to(name);
    }

    std::optional<shell::Monitor> find_monitor(const std::string& name)
    {
        auto monitors = shell.available_monitors();
        if (!monitors)
            return std::nullopt;
        for (size_t i = 0; i < monitors->size(); ++i) {
            if (monitor_name((*monitors)[i].name, i) == name)
                return (*monitors)[i];
        }
        return std::nullopt;
    }

    // Whether the window covers the rectangle of `m` (physical pixels).
    bool covers(const shell::Monitor& m)
    {
        auto position = shell.outer_position(PROJECTION_LABEL);
        auto size = shell.inner_size(PROJECTION_LABEL);
        return position && size && position->x == m.x && position->y == m.y && size->width == m.width
            && size->height == m.height;
    }

    // Puts the window on the rectangle of the monitor called `name`: a hidden
    // window only takes its size and place; a shown one leaves full screen for
    // it and takes full screen again there, since the window manager keeps a
    // full-screen window on the rectangle it had. False when `name` is not listed.
    bool fit_to(const std::string& name)
    {
        auto m = find_monitor(name);
        if (!m)
            return false;
        double scale = m->scale_factor > 0 ? m->scale_factor : 1.0;
        auto visible = shell.is_visible(PROJECTION_LABEL);
        bool shown = visible && *visible;
        if (shown)
            (void)shell.set_fullscreen(PROJECTION_LABEL, false);
        (void)shell.set_size(PROJECTION_LABEL, m->width / scale, m->height / scale);
        (void)shell.set_position(PROJECTION_LABEL, m->x / scale, m->y / scale);
        if (shown) {
            (void)shell.set_fullscreen(PROJECTION_LABEL, true);
            (void)shell.set_always_on_top(PROJECTION_LABEL, true);
        }
        return true;
    }

    // The window shown on its monitor is full screen, kept above and on that
    // monitor's rectangle (after a show, a restore, a move, or the monitor's
    // own change); a window re-fitted here is looked at again a second later,
    // `retries` more times at most, since a window still going full screen
    // may not cover the rectangle yet.
    void check_window(int retries)
    {
        std::string name = read_monitor();
        if (name.empty() || monitor_is_lost() || !window_exists())
            return;
        auto visible = shell.is_visible(PROJECTION_LABEL);
        if (!visible || !*visible) {
            (void)fit_to(name);
            return;
        }
        if (!presented)
            return;
        auto m = find_monitor(name);
        if (m && !covers(*m)) {
            log("[projection] A janela não cobre o retângulo do monitor '" + name + "': ajustada a ele");
            (void)fit_to(name);
            if (retries > 0)
                schedule_check(WINDOW_CHECK_DELAYS[std::size(WINDOW_CHECK_DELAYS) - 1], retries - 1);
            return;
        }
        auto state = shell.window_state(PROJECTION_LABEL);
        if (state && (!state->fullscreen || !state->above)) {
            log("[projection] A janela perdeu a tela cheia ou o topo: pedidos de novo");
            (void)shell.set_fullscreen(PROJECTION_LABEL, true);
            (void)shell.set_always_on_top(PROJECTION_LABEL, true);
        }
    }

    void schedule_check(std::chrono::milliseconds delay, int retries)
    {
        std::weak_ptr<Impl> weak = weak_from_this();
        scheduler->run_after(delay, [weak, retries] {
            if (auto self = weak.lock())
                self->check_window(retries);
        });
    }

    void schedule_checks()
    {
        for (auto delay : WINDOW_CHECK_DELAYS)
            schedule_check(delay, WINDOW_REFIT_RETRIES);
    }

    void emit_or_wait_ready(const ProjectionPayload& payload)
    {
        {
            std::lock_guard lock(ready_mutex);
            log(std::string("[projection] emit_or_wait_ready: is_ready=") + text(ready.ready));
            if (ready.ready) {
                shell.emit(UPDATE_EVENT, to_json(payload));
                return;
            }
            ready.pending = payload; // the newest wins
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        scheduler->run_after(READY_FALLBACK_DELAY, [weak] {
            if (auto self = weak.lock())
                self->ready_fallback();
        });
    }

    void ready_fallback()
    {
        std::lock_guard lock(ready_mutex);
        auto pending = std::exchange(ready.pending, std::nullopt);
        if (pending && window_exists()) {
            log("[projection] Fallback: emitindo payload após 500ms sem ready-signal");
            shell.emit(UPDATE_EVENT, to_json(*pending));
        }
    }

    void show_after_paint(const ProjectionPayload& tagged)
    {
        uint64_t token = tagged.token.value_or(0);
        {
            std::lock_guard lock(pending_show_mutex);
            pending_show = token;
            awaited_payload = tagged;
        }
        schedule_show_fallback(token);
    }

    void schedule_show_fallback(uint64_t token)
    {
        std::weak_ptr<Impl> weak = weak_from_this();
        scheduler->run_after(SHOW_FALLBACK_DELAY, [weak, token] {
            if (auto self = weak.lock())
                self->show_fallback(token);
        });
    }

    void show_fallback(uint64_t token)
    {
        bool ready_now = read_ready();
        {
            std::lock_guard lock(pending_show_mutex);
            if (pending_show != token)
                return;
            // A page that has not said it is ready may still be loading, and
            // its window would show the loading page: the wait starts again
            // from its ready (on_ready).
            if (!ready_now) {
                log("[projection] Fallback de show adiado: a página ainda não disse projection-ready (token=" + std::to_string(token) + ")");
                return;
            }
            pending_show.reset();
            awaited_payload.reset();
        }
        if (window_exists()) {
            log("[projection] Fallback: show após 700ms sem paint-ack (token=" + std::to_string(token) + ")");
            show_sequence();
        }
    }

    void on_ready()
    {
        log("[projection] projection-ready recebido");
        std::optional<ProjectionPayload> pending;
        {
            std::lock_guard lock(ready_mutex);
            ready.ready = true;
            pending = std::exchange(ready.pending, std::nullopt);
        }
        std::optional<uint64_t> awaited;
        {
            std::lock_guard lock(pending_show_mutex);
            awaited = pending_show;
            // The payload the window waits to see painted went to a page that
            // is gone, or before this one listened.
            if (!pending && awaited)
                pending = awaited_payload;
        }
        if (!window_exists())
            return;
        watch_window(false);
        if (pending) {
            log("[projection] Emitindo payload pendente após projection-ready");
            shell.emit(UPDATE_EVENT, to_json(*pending));
        }
        if (awaited)
            schedule_show_fallback(*awaited);
    }

    void on_painted(const json& payload)
    {
        uint64_t acknowledged = acknowledged_token(payload);
        bool cleared = false;
        {
            std::lock_guard lock(pending_show_mutex);
            if (pending_show && acknowledged >= *pending_show) {
                pending_show.reset();
                awaited_payload.reset();
                cleared = true;
            }
        }
        if (cleared && window_exists()) {
            log("[projection] Paint-ack recebido (token=" + std::to_string(acknowledged) + "), exibindo janela");
            show_sequence();
        }
    }

    // Hands a payload to a reused window: a visible window (or an "empty"
    // payload, or a window whose monitor has gone) only gets it; a hidden one
    // gets a paint token and shows once painted.
    void deliver_to_reused_window(const ProjectionPayload& payload, bool visible, bool may_show)
    {
        if (may_show && monitor_is_lost()) {
            log("[projection] O monitor da janela foi desconectado: payload entregue sem exibir a janela");
            may_show = false;
        }
        if (!may_show || visible) {
            emit_or_wait_ready(payload);
            return;
        }
        uint64_t token;
        {
            std::lock_guard lock(token_mutex);
            token = ++next_token;
        }
        ProjectionPayload tagged = payload;
        tagged.token = token;
        emit_or_wait_ready(tagged);
        show_after_paint(tagged);
    }

    // The monitor the window stands on went away: the window manager moves a
    // full-screen window onto a monitor that is left, the console's, and draws
    // it there. The window leaves the screen before that, and nothing shows it
    // until its monitor is back; the projection is paused, not ended (no
    // "projection-closed"), and its slide stays for the resume.
    void on_monitor_removed(const shell::MonitorChange& change)
    {
        std::string current = read_monitor();
        if (current.empty() || (change.name && *change.name != current))
            return;
        // A monitor the list still names has not gone.
        if (auto monitors = shell.available_monitors(); monitors) {
            for (size_t i = 0; i < monitors->size(); ++i) {
                if (monitor_name((*monitors)[i].name, i) == current)
                    return;
            }
        }
        {
            std::lock_guard lock(monitor_mutex);
            lost_monitor = current;
        }
        drop_awaited_token();
        presented = false;
        log("[projection] Monitor '" + current + "' desconectado: janela de projeção escondida");
        if (window_exists() && !take_off_screen())
            log("[projection] Falha ao esconder a janela do monitor desconectado");
        // The console pauses on this word at once: the window system has
        // already said the monitor is gone, and the window is off the screen.
        shell.emit(PAUSED_EVENT, json { { "monitor", current } });
    }

    // The monitor the window was hidden for is back: this side, which hid the
    // window and holds what it showed, puts it back on that monitor, however
    // short the drop-out; the console only hears of it. What a stop cleared
    // is not shown again, nor the start-up's "empty" slide.
    void on_monitor_added(const shell::MonitorChange& change)
    {
        std::string back;
        bool own = false;
        {
            std::lock_guard lock(monitor_mutex);
            own = change.name && *change.name == monitor;
            if (change.name && *change.name == lost_monitor) {
                if (lost_monitor == monitor)
                    back = lost_monitor;
                lost_monitor.clear();
            }
        }
        if (back.empty()) {
            // Back before this side took it for gone (the window system
            // still drove it when asked): the window manager may have moved
            // the shown window onto another monitor meanwhile.
            if (own)
                on_monitor_resized(change);
            return;
        }
        bool shown = false;
        if (window_exists() && fit_to(back)) {
            auto slide = current_slide.with([](std::optional<ProjectionPayload>& value) { return value; });
            if (slide && *slide && (*slide)->item_type != "empty") {
                log("[projection] Monitor '" + back + "' de volta: a projeção volta a ele");
                auto visible = shell.is_visible(PROJECTION_LABEL);
                deliver_to_reused_window(**slide, visible && *visible, true);
                shown = true;
            }
        }
        shell.emit(RESUMED_EVENT, json { { "monitor", back }, { "shown", shown } });
    }

    void on_monitor_resized(const shell::MonitorChange& change)
    {
        if (!change.name || *change.name != read_monitor() || !window_exists())
            return;
        std::weak_ptr<Impl> weak = weak_from_this();
        // The window system may report the new position and the new size one
        // after the other: the window is fitted once both are in.
        shell.post([weak] {
            if (auto self = weak.lock())
                self->check_window(WINDOW_REFIT_RETRIES);
        });
        schedule_checks();
    }

    void on_monitors_changed(const shell::MonitorChange& change)
    {
        if (change.removed)
            on_monitor_removed(change);
        else if (change.resized)
            on_monitor_resized(change);
        else
            on_monitor_added(change);
        // The console reads the monitor list again at once instead of at its next poll.
        shell.emit(MONITORS_CHANGED_EVENT, json::object());
    }
};

ProjectionState::ProjectionState(shell::Shell& shell, std::shared_ptr<Scheduler> scheduler, DatabaseFn database, std::FILE* log)
    : m_impl(std::make_shared<Impl>(shell, std::move(scheduler), std::move(database), log))
{
}

ProjectionState::~ProjectionState() = default;

void ProjectionState::register_listeners()
{
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->shell.listen(PAINTED_EVENT, [weak](const json& payload) {
        if (auto self = weak.lock())
            self->on_painted(payload);
    });
    m_impl->shell.listen(CLEARED_EVENT, [weak](const json& payload) {
        if (auto self = weak.lock())
            self->hide_after_clear(acknowledged_token(payload));
    });
    m_impl->shell.listen(READY_EVENT, [weak](const json&) {
        if (auto self = weak.lock())
            self->on_ready();
    });
    m_impl->shell.on_monitors_changed([weak](const shell::MonitorChange& change) {
        if (auto self = weak.lock())
            self->on_monitors_changed(change);
    });
}

void ProjectionState::project_slide(const std::string& monitor, ProjectionPayload payload)
{
    Impl& s = *m_impl;
    s.log("[projection] project_slide chamado — monitor='" + monitor + "', item_type='" + payload.item_type
        + "', content_len=" + std::to_string(payload.content.size()));
    s.store_slide(payload);

    bool window = s.window_exists();
    std::string current = s.read_monitor();
    bool ready = s.read_ready();
    bool needs_new_window = !window || (!current.empty() && current != monitor);
    s.log(std::string("[projection] needs_new_window=") + text(needs_new_window) + " (window_exists=" + text(window)
        + ", is_ready=" + text(ready) + ", current_monitor='" + current + "', requested='" + monitor + "')");

    if (!s.settle_window(monitor, window, current,
            { "[projection] Payload salvo, aguardando frontend criar janela de projeção",
                "[projection] A janela já está no monitor '", "[projection] Monitor mudou, destruindo janela antiga" },
            payload.item_type != "empty"))
        return;

    s.log("[projection] Reutilizando janela existente no monitor '" + current + "'");
    auto visible_query = s.shell.is_visible(PROJECTION_LABEL);
    bool visible = visible_query && *visible_query;
    s.log(std::string("[projection] reuse: already_visible=") + text(visible) + ", item_type='" + payload.item_type + "'");
    s.deliver_to_reused_window(payload, visible, payload.item_type != "empty");
}

void ProjectionState::project_image(const std::string& monitor, ProjectionPayload payload)
{
    Impl& s = *m_impl;
    s.store_slide(payload);

    bool window = s.window_exists();
    std::string current = s.read_monitor();
    // A window whose monitor the back end does not know yet is the one the
    // console has just created on the requested monitor: adopt it, as
    // project_slide does, rather than destroy it and leave nothing on screen.
    bool needs_new_window = !window || (!current.empty() && current != monitor);
    s.log(std::string("[projection] project_image: needs_new_window=") + text(needs_new_window) + " (window_exists="
        + text(window) + ", current_monitor='" + current + "', requested='" + monitor + "')");

    if (!s.settle_window(monitor, window, current,
            { "[projection] project_image: payload salvo, aguardando frontend criar janela",
                "[projection] project_image: a janela já está no monitor '",
                "[projection] project_image: destruindo janela antiga (monitor mudou)" },
            true))
        return;

    s.log("[projection] project_image: reutilizando janela existente");
    auto visible_query = s.shell.is_visible(PROJECTION_LABEL);
    bool visible = visible_query && *visible_query;
    s.deliver_to_reused_window(payload, visible, true);
}

VoidResult ProjectionState::close_projection(std::optional<uint64_t> request)
{
    Impl& s = *m_impl;
    s.log("[projection] close_projection chamado");
    bool blank_first = false;
    if (s.window_exists()) {
        auto visible = s.shell.is_visible(PROJECTION_LABEL);
        // Only a page that listens can blank itself; any other window hides at once.
        blank_first = visible && *visible && s.read_ready();
        if (!blank_first)
            TRY_VOID(s.hide_window());
    }
    (void)s.current_slide.with([](std::optional<ProjectionPayload>& slide) { slide.reset(); });
    // The operator has closed the projection: a paint acknowledgement or a
    // fallback still to come must not show it again.
    s.drop_awaited_token();
    s.drop_pending_payload();
    if (blank_first)
        s.clear_then_hide();
    json closed { { "reason", "hidden" } };
    if (request)
        closed["request"] = *request;
    s.shell.emit(CLOSED_EVENT, closed);
    s.log("[projection] Projeção fechada com sucesso");
    return {};
}

void ProjectionState::reset_projection_window()
{
    Impl& s = *m_impl;
    s.log("[projection] reset_projection_window chamado");
    {
        std::lock_guard lock(s.monitor_mutex);
        s.monitor.clear();
        s.lost_monitor.clear();
    }
    s.clear_ready();
    s.drop_awaited_token();
    if (s.window_exists()) {
        s.watch_window(false);
        s.destroy_window();
    }
    s.log("[projection] reset_projection_window concluído");
}

Result<std::optional<ProjectionPayload>> ProjectionState::current_slide() const
{
    auto slide = m_impl->current_slide.with([](std::optional<ProjectionPayload>& value) { return value; });
    if (!slide)
        return make_error("Failed to lock state");
    return *slide;
}

VoidResult ProjectionState::prewarm_projection()
{
    Impl& s = *m_impl;
    if (s.window_exists()) {
        s.log("[projection] prewarm: janela já existe, ignorando");
        return {};
    }
    s.log("[projection] prewarm: criando janela pré-aquecida");

    std::optional<std::string> last;
    if (auto db = s.database ? s.database() : nullptr) {
        auto read = db->with_db_or_skip([](db::sqlite::Connection& conn) { return db::settings::get_all_settings(conn); });
        if (read && *read) {
            auto it = (*read)->find(LAST_PROJECTED_MONITOR_KEY);
            if (it != (*read)->end())
                last = it->second;
        }
    }

    shell::WindowOptions options;
    options.label = PROJECTION_LABEL;
    options.url = config::PROJECTION_PAGE;
    options.title = PROJECTION_TITLE;
    options.visible = false;
    options.decorations = false;
    options.resizable = false;

    std::optional<std::string> chosen_name;
    if (auto monitors = s.shell.available_monitors(); monitors && !monitors->empty()) {
        for (size_t i = 0; i < monitors->size(); ++i) {
            const auto& m = (*monitors)[i];
            std::string name = monitor_name(m.name, i);
            if (last && name != *last)
                continue;
            s.log("[projection] Pré-aquecendo projeção no monitor '" + name + "' em (" + std::to_string(m.x) + ", "
                + std::to_string(m.y) + "), tamanho " + std::to_string(m.width) + "x" + std::to_string(m.height));
            double scale = m.scale_factor > 0 ? m.scale_factor : 1.0;
            options.x = m.x / scale;
            options.y = m.y / scale;
            options.width = m.width / scale;
            options.height = m.height / scale;
            chosen_name = name;
            break;
        }
    }

    if (auto built = s.shell.create_window(options); !built) {
        s.log("[projection] ERRO ao construir janela prewarm: " + built.error());
        return make_error(built.error());
    }
    s.log("[projection] prewarm: janela construída com sucesso");
    if (chosen_name && !chosen_name->empty())
        s.set_monitor(*chosen_name);
    s.watching_window = false; // a new window: the old handler (if any) went with the old one
    s.watch_window(true);
    s.log("[projection] Janela de projeção pré-aquecida (invisível)");
    return {};
}

std::string ProjectionState::current_monitor() const
{
    return m_impl->read_monitor();
}

bool ProjectionState::is_ready() const
{
    return m_impl->read_ready();
}

std::optional<uint64_t> ProjectionState::awaited_token() const
{
    std::lock_guard lock(m_impl->pending_show_mutex);
    return m_impl->pending_show;
}

bool ProjectionState::suppress_closed_event() const
{
    std::lock_guard lock(m_impl->suppress_mutex);
    return m_impl->suppress_closed;
}

void ProjectionState::poison_current_slide_for_tests()
{
    m_impl->current_slide.poison();
}

}
