/*
 * Wakes subscribers from any thread. Broadcast copies its callbacks under the lock and calls them
 * outside it, so a callback may subscribe or unsubscribe; one removed meanwhile can still run
 * once.
 */
#include "remote/signals.hpp"

#include <vector>

namespace remote {

uint64_t Broadcast::subscribe(Callback callback)
{
    std::lock_guard lock(m_mutex);
    uint64_t id = m_next++;
    m_callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
    return id;
}

void Broadcast::unsubscribe(uint64_t id)
{
    // Declared before the lock, so the callback is destroyed after the mutex is released.
    std::shared_ptr<Callback> dropped;
    std::lock_guard lock(m_mutex);
    if (auto it = m_callbacks.find(id); it != m_callbacks.end()) {
        dropped = std::move(it->second);
        m_callbacks.erase(it);
    }
}

void Broadcast::notify()
{
    std::vector<std::shared_ptr<Callback>> callbacks;
    {
        std::lock_guard lock(m_mutex);
        callbacks.reserve(m_callbacks.size());
        for (const auto& [id, callback] : m_callbacks)
            callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks)
        (*callback)();
}

void CancelSignal::fire()
{
    {
        // The flag flips under the mutex that subscribe holds while registering, so a subscriber
        // is either notified or sees the flag.
        std::lock_guard lock(m_mutex);
        if (m_fired.exchange(true))
            return;
    }
    m_waiters.notify();
}

uint64_t CancelSignal::subscribe(Broadcast::Callback callback)
{
    std::unique_lock lock(m_mutex);
    if (m_fired.load()) {
        lock.unlock();
        callback();
        // Ids start at 1, so unsubscribing 0 does nothing.
        return 0;
    }
    return m_waiters.subscribe(std::move(callback));
}

}
