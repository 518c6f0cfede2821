#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace remote {

// A set of callbacks to wake: the connections that watch a server's snapshot,
// kick generation or shutdown. Callbacks run on the notifying thread, outside
// the lock, and must only hand work to their own executor. Any thread.
class Broadcast {
public:
    using Callback = std::function<void()>;

    uint64_t subscribe(Callback callback);
    void unsubscribe(uint64_t id);
    void notify();

private:
    std::mutex m_mutex;
    uint64_t m_next { 1 };
    std::map<uint64_t, std::shared_ptr<Callback>> m_callbacks;
};

// A cancellation signal that fires once; subscribing after it fired calls back
// at once. Any thread.
class CancelSignal {
public:
    void fire();
    bool fired() const { return m_fired.load(); }
    uint64_t subscribe(Broadcast::Callback callback);
    void unsubscribe(uint64_t id) { m_waiters.unsubscribe(id); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_fired { false };
    Broadcast m_waiters;
};

}
