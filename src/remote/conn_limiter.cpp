#include "remote/conn_limiter.hpp"

namespace remote {

ConnGuard::ConnGuard(std::shared_ptr<ConnLimiter> limiter, IpAddress ip)
    : m_limiter(std::move(limiter))
    , m_ip(ip)
{
}

ConnGuard& ConnGuard::operator=(ConnGuard&& other) noexcept
{
    if (this != &other) {
        release();
        m_limiter = std::move(other.m_limiter);
        m_ip = other.m_ip;
    }
    return *this;
}

ConnGuard::~ConnGuard()
{
    release();
}

void ConnGuard::release()
{
    if (auto limiter = std::move(m_limiter))
        limiter->release(m_ip);
}

std::shared_ptr<ConnLimiter> ConnLimiter::create(size_t total, size_t per_ip)
{
    return std::shared_ptr<ConnLimiter>(new ConnLimiter(total, per_ip));
}

std::optional<ConnGuard> ConnLimiter::acquire(const IpAddress& ip)
{
    std::lock_guard lock(m_mutex);
    if (m_in_use >= m_total)
        return std::nullopt;
    auto& count = m_counts[ip];
    if (count >= m_per_ip) {
        if (count == 0)
            m_counts.erase(ip);
        return std::nullopt;
    }
    ++count;
    ++m_in_use;
    return ConnGuard(shared_from_this(), ip);
}

void ConnLimiter::release(const IpAddress& ip)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_counts.find(ip); it != m_counts.end()) {
        if (it->second > 0)
            --it->second;
        if (it->second == 0)
            m_counts.erase(it);
    }
    if (m_in_use > 0)
        --m_in_use;
}

size_t ConnLimiter::in_use() const
{
    std::lock_guard lock(m_mutex);
    return m_in_use;
}

size_t ConnLimiter::in_use_by(const IpAddress& ip) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_counts.find(ip);
    return it == m_counts.end() ? 0 : it->second;
}

}
