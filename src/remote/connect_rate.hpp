#pragma once

#include "remote/throttle.hpp"

#include <chrono>
#include <map>
#include <mutex>

namespace remote {

// The pace of new TCP connections per peer address: a burst at once, then one
// every `interval`. A phone's page load (the page, its files in parallel, the
// WebSocket, a reload or two) fits in the burst, while an address that opens
// connections without pause gets only the steady rate, so it cannot churn the
// connection places of others. An interval of zero sets no pace. The clock is
// the caller's, so tests inject their own instants. Any thread.
class ConnectRate {
public:
    static constexpr size_t MAX_TRACKED_IPS = 1024;

    ConnectRate(size_t burst, std::chrono::milliseconds interval)
        : m_burst(burst)
        , m_interval(interval)
    {
    }

    // Counts one connection of the address; false when it comes too soon.
    bool admit(const IpAddress& ip, Instant now);
    // Whether the address has a record of its own (tests of the eviction).
    bool tracks(const IpAddress& ip) const;

private:
    void evict_one();

    const size_t m_burst;
    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    // Per address, the instant at which its burst is whole again; an address
    // whose instant has passed carries no history.
    std::map<IpAddress, Instant> m_full_at;
};

}
