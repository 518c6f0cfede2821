// try_with() is what the crash signal handler uses to read the action log: it
// must answer without waiting, without locking a mutex the calling thread
// already owns, and without allocating.
#include "util/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Counts the allocations of the thread that sets g_counting.
thread_local bool g_counting = false;
thread_local int g_allocations = 0;

}

void* operator new(std::size_t size)
{
    if (g_counting)
        ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// g++ 12 below -O2 takes the free() of these replacements for a mismatch with
// operator new, whose replacement above calls malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// A std::mutex that remembers its holder and counts a try_lock by the thread
// that already holds it: undefined for std::mutex, so it must never happen.
std::atomic<int> g_try_locks_by_owner { 0 };

class RecordingMutex {
public:
    void lock()
    {
        m_inner.lock();
        m_owner = std::this_thread::get_id();
    }
    void unlock()
    {
        m_owner = std::thread::id {};
        m_inner.unlock();
    }
    bool try_lock()
    {
        if (m_owner.load() == std::this_thread::get_id()) {
            ++g_try_locks_by_owner;
            return false;
        }
        if (!m_inner.try_lock())
            return false;
        m_owner = std::this_thread::get_id();
        return true;
    }

private:
    std::mutex m_inner;
    std::atomic<std::thread::id> m_owner {};
};

using Guarded = util::Poisonable<std::string, RecordingMutex>;

TEST(PoisonableTryWith, AnswersBusyPoisonedOrTheValue)
{
    g_try_locks_by_owner = 0;
    Guarded guarded { "valor" };

    // Free: fn runs and its value comes back.
    auto read = guarded.try_with([](std::string& s) { return s.size(); });
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 5u);

    // Held by the calling thread, as when a signal lands inside with().
    auto inner = guarded.with([&](std::string&) { return guarded.try_with([](std::string&) {}); });
    ASSERT_TRUE(inner);
    ASSERT_FALSE(*inner);
    EXPECT_EQ(inner->error(), util::TryRefusal::Busy);
    EXPECT_EQ(g_try_locks_by_owner.load(), 0) << "try_lock on a mutex the caller owns";

    // Nested try_with on the same thread is refused the same way.
    auto nested = guarded.try_with([&](std::string&) { return guarded.try_with([](std::string&) {}); });
    ASSERT_TRUE(nested);
    ASSERT_FALSE(*nested);
    EXPECT_EQ(nested->error(), util::TryRefusal::Busy);
    EXPECT_EQ(g_try_locks_by_owner.load(), 0);

    // Held by another thread: busy at once.
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        (void)guarded.with([&](std::string&) {
            holding = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    while (!holding)
        std::this_thread::yield();
    auto contended = guarded.try_with([](std::string&) {});
    release = true;
    holder.join();
    ASSERT_FALSE(contended);
    EXPECT_EQ(contended.error(), util::TryRefusal::Busy);

    // The lock is free again afterwards.
    EXPECT_TRUE(guarded.try_with([](std::string&) {}));
}

TEST(PoisonableTryWith, ReportsPoisoningWithoutAllocating)
{
    Guarded guarded { std::string(100, 'x') };
    EXPECT_THROW((void)guarded.try_with([](std::string&) -> int { throw std::runtime_error("falha"); }), std::runtime_error);
    EXPECT_TRUE(guarded.is_poisoned());

    g_allocations = 0;
    g_counting = true;
    auto refused = guarded.try_with([](std::string&) {});
    g_counting = false;
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), util::TryRefusal::Poisoned);
    EXPECT_EQ(g_allocations, 0);

    // with() keeps answering the poison text.
    auto text = guarded.with([](std::string&) {});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), util::POISONED_LOCK_TEXT);
}

}
