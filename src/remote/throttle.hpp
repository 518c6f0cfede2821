#pragma once

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace remote {

using IpAddress = boost::asio::ip::address;
using Instant = std::chrono::steady_clock::time_point;

// Accounting of failed logins: blocks one address after repeated failures,
// the whole server after many, and asks for a new pairing code when the code
// is attacked from several addresses at once. The clock is the caller's, so
// tests inject their own instants. Any thread.
class Throttle {
public:
    static constexpr std::chrono::seconds WINDOW { 60 };
    static constexpr size_t GLOBAL_FAILURE_LIMIT = 30;
    static constexpr size_t IP_FAILURE_LIMIT = 5;
    static constexpr std::chrono::seconds IP_BLOCK { 60 };
    static constexpr size_t MAX_TRACKED_IPS = 1024;
    static constexpr size_t PAIRING_FAILURE_LIMIT = 10;
    static constexpr size_t PAIRING_MIN_IPS = 3;

    bool is_blocked(const IpAddress& ip, Instant now);
    // True asks the caller to rotate the pairing code.
    bool record_failure(const IpAddress& ip, Instant now, bool pairing);
    // Whether the address has a record of its own (tests of the eviction).
    bool tracks(const IpAddress& ip) const;

private:
    struct IpState {
        std::deque<Instant> failures;
        std::optional<Instant> blocked_until;
    };

    void evict_one(Instant now);

    mutable std::mutex m_mutex;
    std::deque<Instant> m_global;
    std::deque<std::pair<Instant, IpAddress>> m_pairing;
    std::map<IpAddress, IpState> m_per_ip;
};

}
