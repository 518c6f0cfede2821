/*
 * Passes one JSON value, or word that none will come, from a sender to a receiver, whichever side
 * acts first. Both ends share an AckChannel, whose mutex settles races between them. The registry
 * keeps the senders by number: resolve takes one out and sends, while forget and clear destroy
 * theirs, which closes the channel. Handlers run after the locks are released, so they may call
 * back in.
 */
#include "remote/ack_registry.hpp"

namespace remote {

namespace detail {

// state leaves Open at most once. handler is filled while a receiver waits for the outcome, value
// while an answer waits for a handler.
struct AckChannel {
    enum class State { Open, Sent, Closed };

    std::mutex mutex;
    State state { State::Open };
    bool abandoned { false };
    std::optional<protocol::Json> value;
    AckReceiver::Handler handler;
};

}

using detail::AckChannel;

AckSender::AckSender(std::shared_ptr<AckChannel> channel)
    : m_channel(std::move(channel))
{
}

AckSender& AckSender::operator=(AckSender&& other) noexcept
{
    if (this != &other) {
        // Closing first lets the old channel's waiter hear nullopt; a self-move must not do that.
        close();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

AckSender::~AckSender()
{
    close();
}

bool AckSender::send(protocol::Json value)
{
    // Taking the pointer empties this sender, so a second send answers false and the destructor
    // finds nothing to close.
    auto channel = std::move(m_channel);
    if (!channel)
        return false;
    AckReceiver::Handler handler;
    {
        std::lock_guard lock(channel->mutex);
        if (channel->abandoned || channel->state != AckChannel::State::Open)
            return false;
        channel->state = AckChannel::State::Sent;
        if (channel->handler)
            handler = std::move(channel->handler);
        else
            channel->value = value;
    }
    if (handler)
        handler(std::move(value));
    return true;
}

void AckSender::close()
{
    auto channel = std::move(m_channel);
    if (!channel)
        return;
    AckReceiver::Handler handler;
    {
        std::lock_guard lock(channel->mutex);
        if (channel->state != AckChannel::State::Open)
            return;
        channel->state = AckChannel::State::Closed;
        handler = std::move(channel->handler);
    }
    if (handler)
        handler(std::nullopt);
}

AckReceiver::AckReceiver(std::shared_ptr<AckChannel> channel)
    : m_channel(std::move(channel))
{
}

void AckReceiver::on_result(Handler handler)
{
    std::optional<protocol::Json> value;
    {
        std::lock_guard lock(m_channel->mutex);
        if (m_channel->abandoned)
            return;
        // Open leaves the handler for the sender's side to run. The other states go on to run it
        // below, unlocked.
        switch (m_channel->state) {
        case AckChannel::State::Open:
            m_channel->handler = std::move(handler);
            return;
        case AckChannel::State::Sent:
            value = std::move(m_channel->value);
            break;
        case AckChannel::State::Closed:
            break;
        }
    }
    handler(std::move(value));
}

void AckReceiver::abandon()
{
    // Declared before the lock, so the handler and its captures are destroyed after the mutex is
    // released.
    AckReceiver::Handler dropped;
    std::lock_guard lock(m_channel->mutex);
    m_channel->abandoned = true;
    dropped = std::move(m_channel->handler);
}

std::pair<uint64_t, AckReceiver> AckRegistry::register_pending()
{
    // fetch_add returns the old count, so the first number is 1.
    uint64_t number = m_next.fetch_add(1) + 1;
    auto channel = std::make_shared<AckChannel>();
    std::optional<AckSender> replaced;
    {
        std::lock_guard lock(m_mutex);
        auto [it, inserted] = m_pending.try_emplace(number, channel);
        if (!inserted)
            replaced.emplace(std::exchange(it->second, AckSender(channel)));
    }
    return { number, AckReceiver(channel) };
}

bool AckRegistry::resolve(uint64_t number, protocol::Json value)
{
    std::optional<AckSender> sender;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(number);
        if (it == m_pending.end())
            return false;
        // Taken out under the lock, so a repeated number finds no entry.
        sender.emplace(std::move(it->second));
        m_pending.erase(it);
    }
    return sender->send(std::move(value));
}

void AckRegistry::forget(uint64_t number)
{
    // Outlives the lock, since closing the channel may run a handler.
    std::optional<AckSender> dropped;
    std::lock_guard lock(m_mutex);
    if (auto it = m_pending.find(number); it != m_pending.end()) {
        dropped.emplace(std::move(it->second));
        m_pending.erase(it);
    }
}

void AckRegistry::clear()
{
    std::unordered_map<uint64_t, AckSender> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_pending);
    }
    // The senders close their channels here, outside the lock, so a waiter's
    // handler may call back into the registry.
}

size_t AckRegistry::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

bool SeqTracker::is_seen(const std::string& token, uint64_t seq) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_last.find(token);
    // After 7 is recorded, 5 and 7 count as seen and 8 does not; an unknown token has seen
    // nothing.
    return it != m_last.end() && seq <= it->second;
}

void SeqTracker::record(const std::string& token, uint64_t seq)
{
    std::lock_guard lock(m_mutex);
    // A new token that finds more than 1024 stored empties the table, and the earlier sessions'
    // numbers then count as unseen.
    if (m_last.size() > MAX_TRACKED_SESSIONS && !m_last.contains(token))
        m_last.clear();
    m_last[token] = seq;
}

}
