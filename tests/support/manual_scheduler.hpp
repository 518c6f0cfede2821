/*
 * Keeps scheduled callbacks in an unsorted list with their due times; advance() picks the earliest
 * one again and again until none falls within the span. Nothing is locked, so scheduling and
 * advancing belong on one thread.
 */
#pragma once

#include "app/projection.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace test {

// A clock the test moves by hand: work scheduled for later runs, in time order,
// when advance() passes its moment, on the test's own thread.
class ManualScheduler final : public app::Scheduler {
public:
    void run_after(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        m_tasks.push_back({ m_now + delay, m_sequence++, std::move(fn) });
    }

    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_now + by;
        while (true) {
            size_t next = m_tasks.size();
            for (size_t i = 0; i < m_tasks.size(); ++i) {
                if (m_tasks[i].due > until)
                    continue;
                // Equal due times run in the order they were scheduled.
                if (next == m_tasks.size() || m_tasks[i].due < m_tasks[next].due
                    || (m_tasks[i].due == m_tasks[next].due && m_tasks[i].sequence < m_tasks[next].sequence))
                    next = i;
            }
            if (next == m_tasks.size())
                break;
            // Taken off the list before it runs, because the callback may call run_after() and
            // reallocate m_tasks.
            Task task = std::move(m_tasks[next]);
            m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(next));
            // Delays set by the callback count from here: in advance(100) from 0, a task due at 30
            // that schedules another after 50 sees it run at 80.
            m_now = task.due;
            task.fn();
        }
        m_now = until;
    }

    size_t pending() const { return m_tasks.size(); }

private:
    struct Task {
        std::chrono::milliseconds due;
        uint64_t sequence;
        std::function<void()> fn;
    };
    std::chrono::milliseconds m_now { 0 };
    uint64_t m_sequence { 0 };
    std::vector<Task> m_tasks;
};

}
