#include "remote/connect_rate.hpp"

#include <algorithm>

namespace remote {

bool ConnectRate::admit(const IpAddress& ip, Instant now)
{
    std::lock_guard lock(m_mutex);
    if (!m_full_at.contains(ip) && m_full_at.size() >= MAX_TRACKED_IPS)
        evict_one();
    auto it = m_full_at.find(ip);
    Instant full_at = it == m_full_at.end() ? now : std::max(it->second, now);
    // Each connection pushes the instant one interval further; the burst is
    // how far ahead of now it may go.
    Instant next = full_at + m_interval;
    if (next - now > m_interval * static_cast<long>(m_burst))
        return false;
    if (it != m_full_at.end())
        it->second = next;
    else
        m_full_at.emplace(ip, next);
    return true;
}

bool ConnectRate::tracks(const IpAddress& ip) const
{
    std::lock_guard lock(m_mutex);
    return m_full_at.contains(ip);
}

void ConnectRate::evict_one()
{
    // The record nearest to a whole burst loses least; one whose burst is
    // whole already loses nothing.
    auto victim = std::min_element(
        m_full_at.begin(), m_full_at.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (victim != m_full_at.end())
        m_full_at.erase(victim);
}

}
