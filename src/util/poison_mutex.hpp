#pragma once

#include "util/result.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace util {

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

// A mutex around a value that remembers a holder which left by an exception.
// Later holders are refused, because the value may be half-changed: the same
// rule the database and the action log rely on.
template<class T>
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
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            return make_error(POISONED_LOCK_TEXT);
        return run_guarded(std::forward<Fn>(fn));
    }

    // Like with(), but gives up at once when another thread holds the lock
    // (nullopt). Crash capture uses it: it must never wait on a lock.
    template<class Fn>
    auto try_with(Fn&& fn) -> std::optional<Result<std::invoke_result_t<Fn, T&>>>
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return std::nullopt;
        if (m_poisoned)
            return Result<std::invoke_result_t<Fn, T&>>(make_error(POISONED_LOCK_TEXT));
        return run_guarded(std::forward<Fn>(fn));
    }

    // Like with(), but runs fn even after an earlier holder threw, for the
    // readers that accept a value another task may have left half-changed.
    template<class Fn>
    auto with_despite_poison(Fn&& fn) -> std::invoke_result_t<Fn, T&>
    {
        std::lock_guard lock(m_mutex);
        return fn(m_value);
    }

    bool is_poisoned() const
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

    // Tests use it to reproduce a holder that failed.
    void poison()
    {
        std::lock_guard lock(m_mutex);
        m_poisoned = true;
    }

private:
    template<class Fn>
    auto run_guarded(Fn&& fn) -> Result<std::invoke_result_t<Fn, T&>>
    {
        using R = std::invoke_result_t<Fn, T&>;
        try {
            if constexpr (std::is_void_v<R>) {
                fn(m_value);
                return {};
            } else {
                return fn(m_value);
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    mutable std::mutex m_mutex;
    bool m_poisoned { false };
    T m_value {};
};

}
