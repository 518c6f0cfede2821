/*
 * Repeats a pass with a timer on the io_context and the work on the blocking pool. Each finished
 * pass posts the next wait back to the io_context, so passes of one task never overlap and
 * `next_pass` needs no lock. The task stays alive through the handlers that hold it.
 */
#include "diag/periodic.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace diag {

namespace {

struct PeriodicTask : std::enable_shared_from_this<PeriodicTask> {
    boost::asio::io_context& io;
    std::function<void(std::function<void()>)> spawn_blocking;
    Schedule schedule;
    std::function<void(unsigned)> pass;
    unsigned next_pass { 0 };

    PeriodicTask(const TaskRunner& runner, Schedule schedule, std::function<void(unsigned)> pass)
        : io(runner.io)
        , spawn_blocking(runner.spawn_blocking)
        , schedule(schedule)
        , pass(std::move(pass))
    {
    }

    void wait(std::chrono::milliseconds delay)
    {
        auto timer = std::make_shared<boost::asio::steady_timer>(io, delay);
        // The handler holds the timer too, because destroying a timer cancels its wait. On an
        // error the chain ends, as nothing schedules another wait.
        timer->async_wait([self = shared_from_this(), timer](const boost::system::error_code& ec) {
            if (ec)
                return;
            self->spawn_blocking([self] {
                self->pass(self->next_pass++);
                boost::asio::post(self->io, [self] { self->wait(self->schedule.period); });
            });
        });
    }
};

}

void start_periodic(const TaskRunner& runner, Schedule schedule, std::function<void(unsigned pass)> pass)
{
    auto task = std::make_shared<PeriodicTask>(runner, schedule, std::move(pass));
    boost::asio::post(runner.io, [task] { task->wait(task->schedule.first_delay); });
}

}
