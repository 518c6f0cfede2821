#include "remote/ack_registry.hpp"
#include "remote/conn_limiter.hpp"
#include "remote/throttle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using remote::IpAddress;
using remote::Throttle;

IpAddress ip(const char* text)
{
    return boost::asio::ip::make_address(text);
}

const remote::Instant T0 {};

TEST(RemoteThrottle, BlocksAnAddressAfterFiveFailures)
{
    Throttle throttle;
    auto a = ip("192.168.1.2");
    auto b = ip("192.168.1.3");
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(throttle.is_blocked(a, T0 + i * 1s));
        EXPECT_FALSE(throttle.record_failure(a, T0 + i * 1s, false));
    }
    EXPECT_FALSE(throttle.is_blocked(a, T0 + 4s));
    throttle.record_failure(a, T0 + 4s, false);
    EXPECT_TRUE(throttle.is_blocked(a, T0 + 5s)) << "the sixth attempt is throttled";
    EXPECT_FALSE(throttle.is_blocked(b, T0 + 5s)) << "another address is not";
    EXPECT_TRUE(throttle.is_blocked(a, T0 + 4s + 60s - 1ms));
    EXPECT_FALSE(throttle.is_blocked(a, T0 + 4s + 60s)) << "60 s after the fifth failure";
    // A clean history: four more failures do not block again.
    for (int i = 0; i < 4; ++i)
        throttle.record_failure(a, T0 + 65s + i * 1ms, false);
    EXPECT_FALSE(throttle.is_blocked(a, T0 + 66s));
}

TEST(RemoteThrottle, WindowBoundaryIsInclusive)
{
    // Four failures, the first exactly 60 s before the fifth: still five in the window.
    Throttle inside;
    auto a = ip("10.0.0.5");
    inside.record_failure(a, T0, false);
    for (int i = 1; i < 4; ++i)
        inside.record_failure(a, T0 + 30s, false);
    inside.record_failure(a, T0 + 60s, false);
    EXPECT_TRUE(inside.is_blocked(a, T0 + 60s));

    Throttle outside;
    outside.record_failure(a, T0, false);
    for (int i = 1; i < 4; ++i)
        outside.record_failure(a, T0 + 30s, false);
    outside.record_failure(a, T0 + 60s + 1ms, false);
    EXPECT_FALSE(outside.is_blocked(a, T0 + 60s + 1ms));
}

TEST(RemoteThrottle, ThirtyFailuresBlockEveryone)
{
    Throttle throttle;
    for (int i = 0; i < 30; ++i) {
        auto from = ip(("10.0.1." + std::to_string(i)).c_str());
        ASSERT_FALSE(throttle.is_blocked(ip("10.0.2.1"), T0 + i * 100ms)) << i;
        throttle.record_failure(from, T0 + i * 100ms, false);
    }
    EXPECT_TRUE(throttle.is_blocked(ip("10.0.2.1"), T0 + 3s));
    EXPECT_TRUE(throttle.is_blocked(ip("10.0.2.1"), T0 + 60s));
    EXPECT_FALSE(throttle.is_blocked(ip("10.0.2.1"), T0 + 60s + 1ms)) << "the oldest has left the window";
}

TEST(RemoteThrottle, PairingFailuresFromThreeAddressesRotateOnce)
{
    Throttle two;
    int rotations = 0;
    for (int i = 0; i < 20; ++i)
        rotations += two.record_failure(ip(i % 2 ? "10.0.0.1" : "10.0.0.2"), T0 + i * 100ms, true);
    EXPECT_EQ(rotations, 0) << "two addresses never rotate the code";

    Throttle three;
    std::vector<int> rotated_at;
    for (int i = 0; i < 19; ++i) {
        auto from = ip(("10.0.0." + std::to_string(1 + i % 3)).c_str());
        if (three.record_failure(from, T0 + i * 100ms, true))
            rotated_at.push_back(i);
    }
    ASSERT_EQ(rotated_at.size(), 1u);
    EXPECT_EQ(rotated_at[0], 9) << "the tenth failure";
    EXPECT_TRUE(three.record_failure(ip("10.0.0.1"), T0 + 2s, true)) << "ten new failures rotate again";

    Throttle tokens;
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(tokens.record_failure(ip(("10.0.0." + std::to_string(i)).c_str()), T0, false))
            << "token-only failures never rotate";
}

TEST(RemoteThrottle, FullTableEvictsTheStalestUnblockedAddress)
{
    auto nth = [](int i) { return ip(("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str()); };
    // 1024 addresses with one failure each; address 7 the stalest, address 3
    // staler still but blocked.
    Throttle throttle;
    for (int i = 0; i < 1024; ++i) {
        int failures = i == 3 ? 5 : 1;
        for (int k = 0; k < failures; ++k)
            throttle.record_failure(nth(i), i == 7 ? T0 + 1s : i == 3 ? T0 : T0 + 2s, false);
    }
    throttle.record_failure(nth(2000), T0 + 3s, false);
    EXPECT_FALSE(throttle.tracks(nth(7)));
    EXPECT_TRUE(throttle.tracks(nth(3))) << "a blocked address is never evicted";
    EXPECT_TRUE(throttle.tracks(nth(2000)));
    EXPECT_TRUE(throttle.tracks(nth(8)));

    // Every address blocked: the new one is counted only globally.
    Throttle blocked;
    for (int i = 0; i < 1024; ++i)
        for (int k = 0; k < 5; ++k)
            blocked.record_failure(nth(i), T0, false);
    blocked.record_failure(nth(3000), T0 + 1s, false);
    EXPECT_FALSE(blocked.tracks(nth(3000)));
    EXPECT_TRUE(blocked.tracks(nth(0)));
}

TEST(RemoteConnLimiter, LimitsInTotalAndPerAddressAcrossThreads)
{
    auto limiter = remote::ConnLimiter::create(64, 8);
    std::vector<remote::ConnGuard> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(*limiter->acquire(ip("10.0.0.1")));
    EXPECT_FALSE(limiter->acquire(ip("10.0.0.1"))) << "the ninth from one address";
    EXPECT_TRUE(limiter->acquire(ip("10.0.0.2"))) << "others still come in (and leave)";
    held.pop_back();
    EXPECT_TRUE(limiter->acquire(ip("10.0.0.1"))) << "a released place admits one more";

    held.clear();
    std::atomic<int> admitted { 0 };
    std::atomic<int> peak { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            auto address = ip(("10.0.3." + std::to_string(t)).c_str());
            for (int round = 0; round < 2000; ++round) {
                std::vector<remote::ConnGuard> mine;
                for (int k = 0; k < 10; ++k)
                    if (auto guard = limiter->acquire(address)) {
                        mine.push_back(std::move(*guard));
                        ++admitted;
                    }
                EXPECT_LE(mine.size(), 8u);
                int now = static_cast<int>(limiter->in_use());
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(admitted.load(), 0);
    EXPECT_LE(peak.load(), 64);
    EXPECT_EQ(limiter->in_use(), 0u);
    // 65 distinct addresses: the 65th is refused while 64 are held.
    for (int i = 0; i < 64; ++i)
        held.push_back(*limiter->acquire(ip(("10.0.4." + std::to_string(i)).c_str())));
    EXPECT_FALSE(limiter->acquire(ip("10.0.5.1")));
}

TEST(RemoteAckRegistry, ResolvesEachNumberOnceAcrossThreads)
{
    remote::AckRegistry acks;
    constexpr int COUNT = 4000;
    std::vector<std::pair<uint64_t, remote::AckReceiver>> pending;
    std::vector<std::atomic<int>> delivered(COUNT + 1);
    for (int i = 0; i < COUNT; ++i) {
        auto [number, receiver] = acks.register_pending();
        ASSERT_EQ(number, static_cast<uint64_t>(i + 1));
        receiver.on_result([&delivered, number](std::optional<remote::protocol::Json> value) {
            if (value)
                delivered[number]++;
        });
        pending.emplace_back(number, receiver);
    }
    std::atomic<int> accepted { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int n = 1; n <= COUNT; ++n)
                if (acks.resolve(n, remote::protocol::Json { { "status", "ok" } }))
                    ++accepted;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(accepted.load(), COUNT);
    for (int n = 1; n <= COUNT; ++n)
        EXPECT_EQ(delivered[n].load(), 1) << n;
    EXPECT_EQ(acks.pending(), 0u);
    EXPECT_FALSE(acks.resolve(COUNT + 5, nullptr)) << "never issued";
}

TEST(RemoteAckRegistry, ForgetAbandonAndClear)
{
    remote::AckRegistry acks;
    auto [first, first_rx] = acks.register_pending();
    acks.forget(first);
    std::optional<bool> closed;
    first_rx.on_result([&](std::optional<remote::protocol::Json> value) { closed = !value; });
    EXPECT_EQ(closed, std::optional<bool>(true)) << "a forgotten number closes its channel";
    EXPECT_FALSE(acks.resolve(first, nullptr));

    auto [second, second_rx] = acks.register_pending();
    second_rx.abandon();
    EXPECT_FALSE(acks.resolve(second, nullptr)) << "the waiter has given up";

    auto [third, third_rx] = acks.register_pending();
    std::optional<remote::protocol::Json> early;
    EXPECT_TRUE(acks.resolve(third, remote::protocol::Json("v")));
    third_rx.on_result([&](std::optional<remote::protocol::Json> value) { early = value; });
    EXPECT_EQ(early, std::optional<remote::protocol::Json>("v")) << "a value sent before the waiter listens is kept";

    std::vector<remote::AckReceiver> receivers;
    std::atomic<int> cancelled { 0 };
    for (int i = 0; i < 10; ++i) {
        auto [number, receiver] = acks.register_pending();
        receiver.on_result([&](std::optional<remote::protocol::Json> value) { cancelled += !value; });
        receivers.push_back(receiver);
    }
    acks.clear();
    EXPECT_EQ(cancelled.load(), 10);
}

TEST(RemoteSeqTracker, RemembersTheLastSequencePerToken)
{
    remote::SeqTracker seq;
    EXPECT_FALSE(seq.is_seen("a", 0));
    seq.record("a", 7);
    EXPECT_TRUE(seq.is_seen("a", 7));
    EXPECT_TRUE(seq.is_seen("a", 3));
    EXPECT_FALSE(seq.is_seen("a", 8));
    EXPECT_FALSE(seq.is_seen("b", 7));
    for (int i = 0; i < 1024; ++i)
        seq.record("t" + std::to_string(i), 1);
    EXPECT_TRUE(seq.is_seen("a", 7)) << "1025 tokens: not yet over";
    seq.record("new", 1);
    EXPECT_FALSE(seq.is_seen("a", 7)) << "more than 1024 and a new token: starts over";
    EXPECT_TRUE(seq.is_seen("new", 1));
}

}
