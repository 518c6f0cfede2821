#pragma once

#include "remote/throttle.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace remote {

class ConnLimiter;

// One admitted connection; destroying it gives the place back. Move-only.
class ConnGuard {
public:
    ConnGuard(std::shared_ptr<ConnLimiter> limiter, IpAddress ip, uint64_t id);
    ConnGuard(ConnGuard&& other) noexcept = default;
    ConnGuard& operator=(ConnGuard&& other) noexcept;
    ConnGuard(const ConnGuard&) = delete;
    ConnGuard& operator=(const ConnGuard&) = delete;
    ~ConnGuard();

    const IpAddress& ip() const { return m_ip; }

    // What closes this connection when a newcomer is given its place; it
    // replaces the one set before and runs at once when the place has already
    // been given away. It runs on the newcomer's thread (or the caller's), so
    // it must only hand the close to the connection's own strand.
    void on_evict(std::function<void()> close);

private:
    void release();

    std::shared_ptr<ConnLimiter> m_limiter;
    IpAddress m_ip;
    uint64_t m_id { 0 };
};

// Admission of TCP connections: at most `total` at once and `per_ip` from one
// address. When every place is taken, a newcomer from an address that holds
// fewer places than the address holding the most takes the oldest place of
// that address, whose connection is closed for it: addresses that flood the
// server with connections can fill it but never keep another address out. A
// phone gives its guard up once its login succeeds, so a logged-in phone is
// never closed for anyone. Never waits. Any thread.
class ConnLimiter : public std::enable_shared_from_this<ConnLimiter> {
public:
    static std::shared_ptr<ConnLimiter> create(size_t total, size_t per_ip);

    std::optional<ConnGuard> acquire(const IpAddress& ip);

    size_t in_use() const;
    size_t in_use_by(const IpAddress& ip) const;

private:
    friend class ConnGuard;
    struct Place {
        uint64_t id;
        std::function<void()> close;
    };

    ConnLimiter(size_t total, size_t per_ip)
        : m_total(total)
        , m_per_ip(per_ip)
    {
    }
    void release(const IpAddress& ip, uint64_t id);
    void set_close(const IpAddress& ip, uint64_t id, std::function<void()> close);
    // Under the lock: takes the oldest place of the address holding the most
    // when `ip` holds fewer, and returns its close (possibly empty).
    std::optional<std::function<void()>> evict_for(const IpAddress& ip);

    const size_t m_total;
    const size_t m_per_ip;
    mutable std::mutex m_mutex;
    size_t m_in_use { 0 };
    uint64_t m_next_id { 1 };
    // Each address's places, oldest first.
    std::map<IpAddress, std::deque<Place>> m_places;
};

}
