#pragma once

#include "util/result.hpp"

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace util {

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

// Why try_with() ran nothing. An enum rather than a text: the crash signal
// handler calls try_with(), and building a string there could allocate.
enum class TryRefusal {
    Busy,     // another holder has the lock, possibly the calling thread itself
    Poisoned, // an earlier holder left by an exception
};

// A mutex around a value that remembers a holder which left by an exception.
// Later holders are refused, because the value may be half-changed: the same
// rule the database and the action log rely on. Mutex is std::mutex in the
// program; tests put a recording mutex in its place.
template<class T, class Mutex = std::mutex>
class Poisonable {
public:
    Poisonable() = default;
    explicit Poisonable(T value)
        : m_value(std::move(value))
    {
    }

    // Runs fn(T&) under the lock. Returns the poison text when an earlier holder
    // threw; an exception from fn poisons the lock and propagates.
    template<class Fn>
    auto with(Fn&& fn) -> Result<std::invoke_result_t<Fn, T&>>
    {
        Held held(*this);
        if (m_poisoned.load(std::memory_order_acquire))
            return make_error(POISONED_LOCK_TEXT);
        return run_guarded<Result<std::invoke_result_t<Fn, T&>>>(std::forward<Fn>(fn));
    }

    // Like with(), but never waits and never allocates: Busy when any holder has
    // the lock, Poisoned when an earlier holder threw. Crash capture calls it
    // from a signal handler, which may have interrupted this very thread inside
    // with(): the owner check answers Busy then without touching the mutex,
    // because locking a std::mutex that the caller owns is undefined.
    template<class Fn>
    auto try_with(Fn&& fn) -> std::expected<std::invoke_result_t<Fn, T&>, TryRefusal>
    {
        using R = std::invoke_result_t<Fn, T&>;
        if (m_owner.load(std::memory_order_acquire) == std::this_thread::get_id())
            return std::unexpected(TryRefusal::Busy);
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return std::unexpected(TryRefusal::Busy);
        Owned owned(*this);
        if (m_poisoned.load(std::memory_order_acquire))
            return std::unexpected(TryRefusal::Poisoned);
        return run_guarded<std::expected<R, TryRefusal>>(std::forward<Fn>(fn));
    }

    // Like with(), but runs fn even after an earlier holder threw, for the
    // readers that accept a value another task may have left half-changed.
    template<class Fn>
    auto with_despite_poison(Fn&& fn) -> std::invoke_result_t<Fn, T&>
    {
        Held held(*this);
        return fn(m_value);
    }

    bool is_poisoned() const { return m_poisoned.load(std::memory_order_acquire); }

    // Tests use it to reproduce a holder that failed.
    void poison() { m_poisoned.store(true, std::memory_order_release); }

private:
    // Marks the calling thread as the holder for as long as it has the lock.
    // A signal that lands between taking the lock and the mark (or between the
    // unmark and the release) still reaches try_lock, which glibc's plain
    // mutex answers with "busy"; everywhere in between the mark answers first.
    struct Owned {
        explicit Owned(Poisonable& p)
            : p(p)
        {
            p.m_owner.store(std::this_thread::get_id(), std::memory_order_release);
        }
        ~Owned() { p.m_owner.store(std::thread::id {}, std::memory_order_release); }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        Poisonable& p;
    };

    struct Held {
        explicit Held(Poisonable& p)
            : lock(p.m_mutex)
            , owned(p)
        {
        }
        std::lock_guard<Mutex> lock;
        Owned owned;
    };

    // Runs fn and wraps its value in Out; an exception poisons the lock.
    template<class Out, class Fn>
    Out run_guarded(Fn&& fn)
    {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Fn, T&>>) {
                fn(m_value);
                return Out();
            } else {
                return Out(std::in_place, fn(m_value));
            }
        } catch (...) {
            m_poisoned.store(true, std::memory_order_release);
            throw;
        }
    }

    // Read from a signal handler, so it must not hide a lock of its own.
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);

    mutable Mutex m_mutex;
    std::atomic<std::thread::id> m_owner {};
    std::atomic<bool> m_poisoned { false };
    T m_value {};
};

}
