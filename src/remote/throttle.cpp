/*
 * Counts failed logins in a sliding window, in total, per address and for pairing. record_failure
 * adds entries and starts blocks, and is_blocked consults them; both drop expired entries from the
 * front of the queues, which relies on times being recorded in order.
 */
#include "remote/throttle.hpp"

#include <set>

namespace remote {

namespace {

bool inside(Instant entry, Instant now)
{
    return now - entry <= Throttle::WINDOW;
}

void prune(std::deque<Instant>& queue, Instant now)
{
    while (!queue.empty() && !inside(queue.front(), now))
        queue.pop_front();
}

}

bool Throttle::is_blocked(const IpAddress& ip, Instant now)
{
    std::lock_guard lock(m_mutex);
    prune(m_global, now);
    // When the total limit is reached, every address is blocked, even one without failures.
    if (m_global.size() >= GLOBAL_FAILURE_LIMIT)
        return true;
    auto it = m_per_ip.find(ip);
    if (it == m_per_ip.end() || !it->second.blocked_until)
        return false;
    if (now < *it->second.blocked_until)
        return true;
    // The block has ended: the address starts again with a clean history.
    m_per_ip.erase(it);
    return false;
}

bool Throttle::record_failure(const IpAddress& ip, Instant now, bool pairing)
{
    std::lock_guard lock(m_mutex);
    m_global.push_back(now);
    if (!m_per_ip.contains(ip) && m_per_ip.size() >= MAX_TRACKED_IPS)
        evict_one(now);
    // If all tracked addresses are blocked, eviction frees no place and a new address is counted
    // only in the shared queues.
    if (m_per_ip.contains(ip) || m_per_ip.size() < MAX_TRACKED_IPS) {
        auto& state = m_per_ip[ip];
        state.failures.push_back(now);
        prune(state.failures, now);
        // Each further failure at or above the limit restarts the block from now.
        if (state.failures.size() >= IP_FAILURE_LIMIT)
            state.blocked_until = now + IP_BLOCK;
    }
    if (!pairing)
        return false;
    m_pairing.emplace_back(now, ip);
    while (!m_pairing.empty() && !inside(m_pairing.front().first, now))
        m_pairing.pop_front();
    std::set<IpAddress> distinct;
    for (const auto& [when, address] : m_pairing)
        distinct.insert(address);
    // Many failures from too few addresses do not suffice. Clearing the queue means the next true
    // needs a full new set of failures.
    if (m_pairing.size() >= PAIRING_FAILURE_LIMIT && distinct.size() >= PAIRING_MIN_IPS) {
        m_pairing.clear();
        return true;
    }
    return false;
}

bool Throttle::tracks(const IpAddress& ip) const
{
    std::lock_guard lock(m_mutex);
    return m_per_ip.contains(ip);
}

void Throttle::evict_one(Instant now)
{
    auto victim = m_per_ip.end();
    std::optional<Instant> victim_latest;
    for (auto it = m_per_ip.begin(); it != m_per_ip.end(); ++it) {
        const auto& state = it->second;
        // Blocked addresses are passed over, so a flood of new ones cannot lift a block early.
        if (state.blocked_until && *state.blocked_until > now)
            continue;
        std::optional<Instant> latest;
        if (!state.failures.empty())
            latest = state.failures.back();
        // A record without failures counts as older than any other; among
        // equals the first one met stays chosen.
        bool older = victim == m_per_ip.end() || (victim_latest && (!latest || *latest < *victim_latest));
        if (older) {
            victim = it;
            victim_latest = latest;
        }
    }
    if (victim != m_per_ip.end())
        m_per_ip.erase(victim);
}

}
