/*
 * Carries posted work and events on one queue. Other threads add tasks under the mutex, and the
 * thread that calls run_until() or run_pending() takes them off in order and runs them. An emitted
 * event is itself such a task: deliver() hands it to the observer and then to the native
 * listeners. Operations on a window fail with an error result.
 */
#include "shell/headless_shell.hpp"

namespace shell {

namespace {
constexpr const char* NO_WINDOWS = "Janelas não estão disponíveis sem interface gráfica";
}

HeadlessShell::HeadlessShell(std::filesystem::path resource_dir)
    : m_resource_dir(std::move(resource_dir))
{
}

void HeadlessShell::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    m_wake.notify_all();
}

// Each task is moved out and the lock released before it runs, so a task may call post() or emit()
// without locking the mutex twice. Work added that way runs in this same call.
void HeadlessShell::run_pending()
{
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

// done() is tested only after the queue has been drained, and again only after more work is
// posted, so a change made on another thread must be followed by a post().
void HeadlessShell::run_until(const std::function<bool()>& done)
{
    while (true) {
        run_pending();
        if (done())
            return;
        std::unique_lock lock(m_mutex);
        // The predicate catches a post() that lands between run_pending() and this lock: the queue
        // is no longer empty, so the wait returns at once.
        m_wake.wait(lock, [this] { return !m_queue.empty(); });
    }
}

void HeadlessShell::deliver(const std::string& target, const std::string& event, const json& payload)
{
    if (m_observer)
        m_observer(target, event, payload);
    // An empty target means every listener; a labelled event stops at the observer.
    if (!target.empty())
        return;
    // The handlers are copied first because one of them may call listen() or unlisten() and change
    // the map. A handler removed during this delivery still receives the current event.
    std::vector<EventHandler> handlers;
    auto [begin, end] = m_listeners.equal_range(event);
    for (auto it = begin; it != end; ++it)
        handlers.push_back(it->second.second);
    for (auto& handler : handlers)
        handler(payload);
}

void HeadlessShell::emit(const std::string& event, const json& payload)
{
    post([this, event, payload] { deliver({}, event, payload); });
}

void HeadlessShell::emit_to(const std::string& label, const std::string& event, const json& payload)
{
    post([this, label, event, payload] { deliver(label, event, payload); });
}

VoidResult HeadlessShell::try_emit_to(const std::string& label, const std::string& event, const json& payload)
{
    emit_to(label, event, payload);
    return {};
}

ListenerId HeadlessShell::listen(const std::string& event, EventHandler handler)
{
    ListenerId id = m_next_listener++;
    m_listeners.emplace(event, std::make_pair(id, std::move(handler)));
    return id;
}

void HeadlessShell::unlisten(ListenerId id)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->second.first == id) {
            m_listeners.erase(it);
            return;
        }
    }
}

VoidResult HeadlessShell::create_window(const WindowOptions&)
{
    return make_error(NO_WINDOWS);
}

VoidResult HeadlessShell::no_window(const std::string& label)
{
    return make_error("janela não encontrada: " + label);
}

Result<bool> HeadlessShell::is_visible(const std::string& label)
{
    return make_error("janela não encontrada: " + label);
}

Result<Position> HeadlessShell::outer_position(const std::string& label)
{
    return make_error("janela não encontrada: " + label);
}

Result<Size> HeadlessShell::inner_size(const std::string& label)
{
    return make_error("janela não encontrada: " + label);
}

Result<WindowState> HeadlessShell::window_state(const std::string& label)
{
    return make_error("janela não encontrada: " + label);
}

void HeadlessShell::exit(int code)
{
    m_exit_code = code;
    m_wake.notify_all();
}

}
