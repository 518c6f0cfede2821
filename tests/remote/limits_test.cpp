/*
 * Drives the limits on failures, connections and unanswered commands up to their exact bounds.
 * Throttle counts failures per address and overall and tells when to rotate the pairing code;
 * ConnLimiter hands out places as guards that give them back when dropped; ConnectRate paces new
 * connections; AckRegistry pairs each command number with one answer, and SeqTracker spots
 * repeated sequence numbers. The throttle and the pace take the time as an argument, so those
 * tests jump through minutes without sleeping. The limiter and the registry are also run from
 * several threads at once.
 */
#include "remote/ack_registry.hpp"
#include "remote/conn_limiter.hpp"
#include "remote/connect_rate.hpp"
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

// Raises the peak without a lock. A failed exchange loads the value another thread has stored into
// seen: with peak 5 and now 7, if 9 gets in first, seen becomes 9 and the loop ends without
// lowering it.
void record_peak(std::atomic<size_t>& peak, size_t now)
{
    size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

TEST(RemoteThrottle, BlocksAnAddressAfterFiveFailures)
{
    Throttle throttle;
    auto a = ip("192.168.1.2");
    auto b = ip("192.168.1.3");
    // Four failures, at 0 to 3 s, are still allowed; the fifth at 4 s blocks. The block runs until
    // 64 s: at 63.999 s it still holds and at 64 s it is gone.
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
    // 20 pairing failures are twice what a rotation takes, yet two addresses are too few. Adding
    // the returned bool counts the rotations.
    for (int i = 0; i < 20; ++i)
        rotations += two.record_failure(ip(i % 2 ? "10.0.0.1" : "10.0.0.2"), T0 + i * 100ms, true);
    EXPECT_EQ(rotations, 0) << "two addresses never rotate the code";

    Throttle three;
    std::vector<int> rotated_at;
    // Failures 0 to 18 come from three addresses in turn: index 9 is the tenth and rotates, which
    // starts the count again. Indexes 10 to 18 are nine more, so the one after the loop is the
    // next tenth.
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
    // The loop fills all 1024 entries. Five failures block address 3, so when 2000 arrives the
    // choice falls on 7, whose failure at 1 s is older than the others' at 2 s.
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
    // Dropping a blocked address would lift its block early, so with no unblocked entry left the
    // newcomer goes untracked instead.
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
    std::atomic<size_t> peak { 0 };
    std::vector<std::thread> threads;
    // 16 addresses with up to 8 places each want 128, twice the total, so the threads compete for
    // the pool as well as for their own limit. Each asks for ten places a round and gives back
    // what it got when mine goes out of scope.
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
                EXPECT_LE(limiter->in_use_by(address), 8u);
                record_peak(peak, limiter->in_use());
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(admitted.load(), 0);
    EXPECT_LE(peak.load(), 64u);
    EXPECT_EQ(limiter->in_use(), 0u);
    // 65 distinct addresses: the 65th takes the oldest place, and then holds
    // as many as any other, so a second one from it is refused.
    for (int i = 0; i < 64; ++i)
        held.push_back(*limiter->acquire(ip(("10.0.4." + std::to_string(i)).c_str())));
    auto newcomer = limiter->acquire(ip("10.0.5.1"));
    EXPECT_TRUE(newcomer);
    EXPECT_EQ(limiter->in_use_by(ip("10.0.4.0")), 0u);
    EXPECT_EQ(limiter->in_use(), 64u);
    EXPECT_FALSE(limiter->acquire(ip("10.0.5.1")));
}

// A full pool of four places (four per address at most) filled by
// `arrivals`, one letter an address; the places listed in `logins` then end
// their login (the session gives its guard up), `later` arrive after that,
// and a newcomer comes. `victim` indexes arrivals + later: the place closed
// for the newcomer, -1 for none.
TEST(RemoteConnLimiter, AFullPoolGivesANewcomerThePlaceOfTheBiggestAddress)
{
    struct Row {
        const char* name;
        const char* arrivals;
        std::vector<size_t> logins;
        const char* later;
        char newcomer;
        bool admitted;
        int victim;
    };
    // In BAAB both addresses hold two places, and B loses its place 0, which is older than A's
    // place 1. With logins 0 and 1, places 2 (A) and 3 (B) stay and BB fills the pool again: B
    // then holds three and A one, so A's newcomer closes place 3, the oldest of B.
    const Row rows[] = {
        { "a new address takes the oldest place of the biggest", "AABA", {}, "", 'C', true, 0 },
        { "an address with fewer takes one too", "AAAB", {}, "", 'B', true, 0 },
        { "among equals the one whose oldest place is oldest", "BAAB", {}, "", 'C', true, 0 },
        { "the biggest address gets nothing", "AAAB", {}, "", 'A', false, -1 },
        { "an address as big as the biggest gets nothing", "AABB", {}, "", 'B', false, -1 },
        { "a logged-in phone is never chosen", "AAAB", { 0 }, "A", 'C', true, 1 },
        { "logged-in phones do not count for their address", "AAAB", { 0, 1 }, "BB", 'A', true, 3 },
        { "a pool with room closes no one", "AAA", {}, "", 'C', true, -1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto limiter = remote::ConnLimiter::create(4, 4);
        auto address = [](char letter) { return ip(("10.0.0." + std::to_string(letter - 'A' + 1)).c_str()); };
        std::vector<std::optional<remote::ConnGuard>> guards;
        auto closed = std::make_shared<std::vector<int>>();
        auto arrive = [&](char letter) {
            auto guard = limiter->acquire(address(letter));
            ASSERT_TRUE(guard) << letter;
            // Taken before the guard is stored, the size is the index it will have, and its close
            // reports that index in closed.
            int index = static_cast<int>(guards.size());
            guard->on_evict([closed, index] { closed->push_back(index); });
            guards.push_back(std::move(guard));
        };
        for (const char* c = row.arrivals; *c; ++c)
            arrive(*c);
        // A login frees its place, so later arrivals have to fill the pool again before the
        // newcomer can force anyone out.
        for (size_t index : row.logins)
            guards[index].reset();
        for (const char* c = row.later; *c; ++c)
            arrive(*c);
        size_t before = limiter->in_use();

        auto newcomer = limiter->acquire(address(row.newcomer));
        EXPECT_EQ(newcomer.has_value(), row.admitted);
        std::vector<int> expected;
        if (row.victim >= 0)
            expected.push_back(row.victim);
        EXPECT_EQ(*closed, expected);
        // An eviction swaps one place for another, so the count rises only when the newcomer came
        // in without a victim.
        EXPECT_EQ(limiter->in_use(), before + (row.admitted && row.victim < 0 ? 1 : 0))
            << "the pool never grows past full";

        // The victim's guard, dropped when its connection has closed, gives
        // back nothing: its place is the newcomer's now.
        if (row.victim >= 0) {
            size_t held = limiter->in_use_by(address(row.newcomer));
            guards[static_cast<size_t>(row.victim)].reset();
            EXPECT_EQ(limiter->in_use(), 4u);
            EXPECT_EQ(limiter->in_use_by(address(row.newcomer)), held);
        }
        newcomer.reset();
        guards.clear();
        EXPECT_EQ(limiter->in_use(), 0u);
    }
}

// The connection sets its close only once its session runs; a place taken
// before that closes the connection as soon as the close is set, and a later
// close replaces the earlier one (the HTTP session hands over to its
// WebSocket session).
TEST(RemoteConnLimiter, APlaceTakenBeforeItsCloseIsSetClosesAtOnce)
{
    auto limiter = remote::ConnLimiter::create(1, 1);
    auto early = limiter->acquire(ip("10.0.0.1"));
    auto newcomer = limiter->acquire(ip("10.0.0.2"));
    ASSERT_TRUE(newcomer);
    int calls = 0;
    early->on_evict([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    early.reset();
    EXPECT_EQ(limiter->in_use(), 1u);
    EXPECT_EQ(limiter->in_use_by(ip("10.0.0.2")), 1u);

    int first = 0;
    int second = 0;
    newcomer->on_evict([&] { ++first; });
    newcomer->on_evict([&] { ++second; });
    EXPECT_TRUE(limiter->acquire(ip("10.0.0.3")));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// Newcomers from many threads take places while their owners release theirs
// as soon as they are told to close: the count never passes the total and
// ends at zero.
TEST(RemoteConnLimiter, EvictsSafelyAcrossThreads)
{
    auto limiter = remote::ConnLimiter::create(16, 8);
    std::atomic<int> evictions { 0 };
    std::atomic<size_t> peak { 0 };
    // The pool starts full, from two addresses, so that the threads evict
    // however the machine schedules them (on two cores they may run one after
    // the other and never fill it themselves).
    std::vector<remote::ConnGuard> prefilled;
    // Eight places each is also the limit per address, so a thread's address, holding none at
    // first, is smaller than both and may take one.
    for (int i = 0; i < 16; ++i) {
        auto guard = limiter->acquire(ip(i < 8 ? "10.0.7.1" : "10.0.7.2"));
        ASSERT_TRUE(guard) << i;
        guard->on_evict([&evictions] { ++evictions; });
        prefilled.push_back(std::move(*guard));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto address = ip(("10.0.6." + std::to_string(t)).c_str());
            // Each guard travels with a flag that its close sets, perhaps from another thread. The
            // flag is shared because the close and the vector both need it, and the vector may
            // move the pair meanwhile.
            std::vector<std::pair<remote::ConnGuard, std::shared_ptr<std::atomic<bool>>>> mine;
            for (int round = 0; round < 3000; ++round) {
                if (auto guard = limiter->acquire(address)) {
                    auto told = std::make_shared<std::atomic<bool>>(false);
                    // The close only sets the flag and counts; the guard is dropped later by the
                    // thread that owns it, which alone touches mine.
                    guard->on_evict([told, &evictions] {
                        *told = true;
                        ++evictions;
                    });
                    mine.emplace_back(std::move(*guard), told);
                }
                // Guards whose place was taken are dropped here and give nothing back. Every
                // seventh round also releases the oldest one still held, so plain releases race
                // with the evictions of other threads.
                std::erase_if(mine, [](const auto& held) { return held.second->load(); });
                if (round % 7 == 0 && !mine.empty())
                    mine.erase(mine.begin());
                record_peak(peak, limiter->in_use());
            }
        });
    for (auto& thread : threads)
        thread.join();
    prefilled.clear();
    EXPECT_GT(evictions.load(), 0);
    EXPECT_LE(peak.load(), 16u);
    EXPECT_EQ(limiter->in_use(), 0u);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(limiter->in_use_by(ip(("10.0.6." + std::to_string(t)).c_str())), 0u);
}

TEST(RemoteConnectRate, ABurstThenASteadyPacePerAddress)
{
    remote::ConnectRate rate(4, 100ms);
    auto a = ip("192.168.1.2");
    auto b = ip("192.168.1.3");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rate.admit(a, T0)) << i;
    EXPECT_FALSE(rate.admit(a, T0)) << "the fifth at once";
    EXPECT_TRUE(rate.admit(b, T0)) << "another address has its own burst";
    EXPECT_FALSE(rate.admit(a, T0 + 99ms));
    EXPECT_TRUE(rate.admit(a, T0 + 100ms)) << "one more each interval";
    EXPECT_FALSE(rate.admit(a, T0 + 150ms));
    // Refused attempts cost nothing: a flood at 20 a second still gets the
    // steady pace, 10 a second here.
    int admitted = 0;
    // Attempts run from 200 to 1150 ms, 20 in all; those at 200, 300 and so on to 1100 are
    // admitted, the ten in between refused.
    for (int ms = 200; ms < 1200; ms += 50)
        admitted += rate.admit(a, T0 + std::chrono::milliseconds(ms));
    EXPECT_EQ(admitted, 10);
    // The last admission was at 1.1 s; the 900 ms since then exceed the 400 ms that refill a burst
    // of four.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rate.admit(a, T0 + 2s)) << "a quiet address has its whole burst again " << i;

    // A full table forgets the address nearest to its whole burst.
    remote::ConnectRate table(2, 1s);
    auto nth = [](int i) { return ip(("10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str()); };
    // 1024 addresses fill the table, each with its burst of two used up except address 5, which
    // has one left and so loses the least by being forgotten.
    for (int i = 0; i < 1024; ++i) {
        table.admit(nth(i), T0);
        if (i != 5)
            table.admit(nth(i), T0);
    }
    EXPECT_TRUE(table.admit(nth(2000), T0));
    EXPECT_FALSE(table.tracks(nth(5)));
    EXPECT_TRUE(table.tracks(nth(6)));
    EXPECT_FALSE(table.admit(nth(6), T0)) << "a tracked address keeps its history";
}

TEST(RemoteAckRegistry, ResolvesEachNumberOnceAcrossThreads)
{
    remote::AckRegistry acks;
    constexpr int COUNT = 4000;
    std::vector<std::pair<uint64_t, remote::AckReceiver>> pending;
    // Indexed by number, which starts at 1, so there is one slot more than COUNT and slot 0 stays
    // unused.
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
    // Eight threads each try all 4000 numbers, 32,000 calls in total, of which one per number may
    // win; the rest must return false and deliver nothing.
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
    // Stays empty if the callback never runs, which sets that case apart from a call with a value
    // (false) and one without (true).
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
    // Whoever is still waiting gets an empty value rather than silence: ten callbacks, ten
    // counted.
    acks.clear();
    EXPECT_EQ(cancelled.load(), 10);
}

TEST(RemoteSeqTracker, RemembersTheLastSequencePerToken)
{
    remote::SeqTracker seq;
    EXPECT_FALSE(seq.is_seen("a", 0));
    seq.record("a", 7);
    EXPECT_TRUE(seq.is_seen("a", 7));
    // One number per token is enough: 3 is below the last 7, so it counts as seen although it was
    // never recorded.
    EXPECT_TRUE(seq.is_seen("a", 3));
    EXPECT_FALSE(seq.is_seen("a", 8));
    EXPECT_FALSE(seq.is_seen("b", 7));
    // Together with a this makes 1025 tokens. The size is checked before a new token goes in, so a
    // table of exactly 1024 still took the last; the next new one finds 1025 and empties
    // everything.
    for (int i = 0; i < 1024; ++i)
        seq.record("t" + std::to_string(i), 1);
    EXPECT_TRUE(seq.is_seen("a", 7)) << "1025 tokens: not yet over";
    seq.record("new", 1);
    EXPECT_FALSE(seq.is_seen("a", 7)) << "more than 1024 and a new token: starts over";
    EXPECT_TRUE(seq.is_seen("new", 1));
}

}
