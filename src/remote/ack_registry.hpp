#pragma once

#include "remote/protocol.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace remote {

namespace detail {
struct AckChannel;
}

// The sending end of one acknowledgement. Destroying it unsent closes the
// channel, and the receiver hears nullopt.
class AckSender {
public:
    explicit AckSender(std::shared_ptr<detail::AckChannel> channel);
    AckSender(AckSender&&) noexcept = default;
    AckSender& operator=(AckSender&& other) noexcept;
    AckSender(const AckSender&) = delete;
    AckSender& operator=(const AckSender&) = delete;
    ~AckSender();

    // True when the receiver was still waiting for it.
    bool send(protocol::Json value);

private:
    void close();
    std::shared_ptr<detail::AckChannel> m_channel;
};

// The receiving end. The handler runs once, on the thread that delivers or
// closes (or at once when that already happened): with the value, or nullopt
// for a channel closed unanswered.
class AckReceiver {
public:
    using Handler = std::function<void(std::optional<protocol::Json>)>;

    explicit AckReceiver(std::shared_ptr<detail::AckChannel> channel);

    void on_result(Handler handler);
    // The waiter has given up: a later send answers false and runs nothing.
    void abandon();

private:
    std::shared_ptr<detail::AckChannel> m_channel;
};

// Numbers the commands relayed to the console and keeps their pending
// acknowledgements. Any thread.
class AckRegistry {
public:
    std::pair<uint64_t, AckReceiver> register_pending();
    // True when a waiter received the value; false for an unknown, late,
    // repeated or abandoned number.
    bool resolve(uint64_t number, protocol::Json value);
    void forget(uint64_t number);
    void clear();
    size_t pending() const;

private:
    std::atomic<uint64_t> m_next { 0 };
    mutable std::mutex m_mutex;
    std::unordered_map<uint64_t, AckSender> m_pending;
};

// The last command sequence number relayed under each session token. Any thread.
class SeqTracker {
public:
    static constexpr size_t MAX_TRACKED_SESSIONS = 1024;

    bool is_seen(const std::string& token, uint64_t seq) const;
    void record(const std::string& token, uint64_t seq);

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, uint64_t> m_last;
};

}
