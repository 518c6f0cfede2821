#include "remote/conn_limiter.hpp"

#include <algorithm>

namespace remote {

namespace {

// One address's places, searched by the id of their guard.
template<class Places>
auto find_place(Places& places, uint64_t id)
{
    return std::find_if(places.begin(), places.end(), [id](const auto& place) { return place.id == id; });
}

}

ConnGuard::ConnGuard(std::shared_ptr<ConnLimiter> limiter, IpAddress ip, uint64_t id)
    : m_limiter(std::move(limiter))
    , m_ip(ip)
    , m_id(id)
{
}

ConnGuard& ConnGuard::operator=(ConnGuard&& other) noexcept
{
    if (this != &other) {
        release();
        m_limiter = std::move(other.m_limiter);
        m_ip = other.m_ip;
        m_id = other.m_id;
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
        limiter->release(m_ip, m_id);
}

void ConnGuard::on_evict(std::function<void()> close)
{
    if (m_limiter)
        m_limiter->set_close(m_ip, m_id, std::move(close));
}

std::shared_ptr<ConnLimiter> ConnLimiter::create(size_t total, size_t per_ip)
{
    return std::shared_ptr<ConnLimiter>(new ConnLimiter(total, per_ip));
}

std::optional<ConnGuard> ConnLimiter::acquire(const IpAddress& ip)
{
    std::optional<std::function<void()>> evicted;
    uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        auto mine = m_places.find(ip);
        size_t held = mine == m_places.end() ? 0 : mine->second.size();
        if (held >= m_per_ip)
            return std::nullopt;
        if (m_in_use >= m_total) {
            evicted = evict_for(ip);
            if (!evicted)
                return std::nullopt;
        }
        id = m_next_id++;
        m_places[ip].push_back({ id, {} });
        ++m_in_use;
    }
    // Outside the lock: the close hands the work to the victim's strand, and
    // any limiter call it made would otherwise deadlock.
    if (evicted && *evicted)
        (*evicted)();
    return ConnGuard(shared_from_this(), ip, id);
}

std::optional<std::function<void()>> ConnLimiter::evict_for(const IpAddress& ip)
{
    auto mine = m_places.find(ip);
    size_t held = mine == m_places.end() ? 0 : mine->second.size();
    // The address holding the most; among equals the one whose oldest place
    // is the oldest, so the choice does not depend on the map's order.
    auto victim = m_places.end();
    for (auto it = m_places.begin(); it != m_places.end(); ++it) {
        if (it->second.empty())
            continue;
        bool better = victim == m_places.end() || it->second.size() > victim->second.size()
            || (it->second.size() == victim->second.size() && it->second.front().id < victim->second.front().id);
        if (better)
            victim = it;
    }
    if (victim == m_places.end() || victim->second.size() <= held)
        return std::nullopt;
    auto close = std::move(victim->second.front().close);
    victim->second.pop_front();
    if (victim->second.empty())
        m_places.erase(victim);
    --m_in_use;
    return close;
}

void ConnLimiter::set_close(const IpAddress& ip, uint64_t id, std::function<void()> close)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_places.find(ip); it != m_places.end()) {
            auto place = find_place(it->second, id);
            if (place != it->second.end()) {
                place->close = std::move(close);
                return;
            }
        }
    }
    // The guard is alive but its place is gone: a newcomer has taken it.
    if (close)
        close();
}

void ConnLimiter::release(const IpAddress& ip, uint64_t id)
{
    std::function<void()> dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_places.find(ip);
    if (it == m_places.end())
        return;
    auto place = find_place(it->second, id);
    // A place taken by a newcomer was counted out when it was taken.
    if (place == it->second.end())
        return;
    dropped = std::move(place->close);
    it->second.erase(place);
    if (it->second.empty())
        m_places.erase(it);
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
    auto it = m_places.find(ip);
    return it == m_places.end() ? 0 : it->second.size();
}

}
