#pragma once

#include "remote/throttle.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace remote {

class ConnLimiter;

// One admitted connection; destroying it gives the place back. Move-only.
class ConnGuard {
public:
    ConnGuard(std::shared_ptr<ConnLimiter> limiter, IpAddress ip);
    ConnGuard(ConnGuard&& other) noexcept = default;
    ConnGuard& operator=(ConnGuard&& other) noexcept;
    ConnGuard(const ConnGuard&) = delete;
    ConnGuard& operator=(const ConnGuard&) = delete;
    ~ConnGuard();

    const IpAddress& ip() const { return m_ip; }

private:
    void release();

    std::shared_ptr<ConnLimiter> m_limiter;
    IpAddress m_ip;
};

// Admission of TCP connections: at most `total` at once and `per_ip` from one
// address. Never waits. Any thread.
class ConnLimiter : public std::enable_shared_from_this<ConnLimiter> {
public:
    static std::shared_ptr<ConnLimiter> create(size_t total, size_t per_ip);

    std::optional<ConnGuard> acquire(const IpAddress& ip);

    size_t in_use() const;
    size_t in_use_by(const IpAddress& ip) const;

private:
    friend class ConnGuard;
    ConnLimiter(size_t total, size_t per_ip)
        : m_total(total)
        , m_per_ip(per_ip)
    {
    }
    void release(const IpAddress& ip);

    const size_t m_total;
    const size_t m_per_ip;
    mutable std::mutex m_mutex;
    size_t m_in_use { 0 };
    std::map<IpAddress, size_t> m_counts;
};

}
