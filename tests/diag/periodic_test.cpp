/*
 * Runs the periodic scheduler with real time and real threads, recording when each pass begins and
 * ends, then checks the gaps. The io_context thread drives the timers, while the runner's callback
 * starts a new thread for the work it is handed. One mutex guards the workers, the recorded times
 * and the pass numbers.
 */
#include "diag/periodic.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The first pass waits for the first delay; each later one waits a full period
// after the previous pass has ended, however long that pass took.
TEST(Periodic, PeriodsRunFromTheEndOfEachPass)
{
    boost::asio::io_context io;
    // Without the guard, run() could return whenever no timer is pending, such as before the first
    // one is armed.
    auto guard = boost::asio::make_work_guard(io);
    std::thread io_thread([&] { io.run(); });
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> workers;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> passes;
    std::vector<unsigned> numbers;

    diag::TaskRunner runner { io, [&](std::function<void()> fn) {
                                 std::lock_guard lock(mutex);
                                 workers.emplace_back(std::move(fn));
                             } };
    auto started = Clock::now();
    diag::start_periodic(runner, diag::Schedule { 150ms, 100ms }, [&](unsigned pass) {
        auto begin = Clock::now();
        // The first pass outlasts the 100ms period, so a period counted from its start would leave
        // no 100ms gap after its end.
        std::this_thread::sleep_for(pass == 0 ? 200ms : 10ms);
        std::lock_guard lock(mutex);
        passes.emplace_back(begin, Clock::now());
        numbers.push_back(pass);
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return passes.size() >= 3; }));
    }
    io.stop();
    io_thread.join();
    std::lock_guard lock(mutex);
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(numbers[0], 0u);
    EXPECT_EQ(numbers[1], 1u);
    EXPECT_EQ(numbers[2], 2u);
    EXPECT_GE(passes[0].first - started, 150ms);
    EXPECT_GE(passes[1].first - passes[0].second, 100ms);
    EXPECT_GE(passes[2].first - passes[1].second, 100ms);
}

}
