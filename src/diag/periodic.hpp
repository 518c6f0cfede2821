#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

namespace diag {

// Where the back end's periodic tasks run: their timers on the runtime's
// io_context, their passes, which wait on the network and the database, on the
// runtime's blocking pool, so a slow webhook never holds a timer thread.
struct TaskRunner {
    boost::asio::io_context& io;
    std::function<void(std::function<void()>)> spawn_blocking;
};

struct Schedule {
    std::chrono::milliseconds first_delay;
    std::chrono::milliseconds period; // from the end of one pass to the start of the next
};

// Runs pass(0) first_delay after the call, then pass(1), pass(2), … each one
// period after the previous pass has ended, for as long as the io_context runs.
// Returns at once; nothing keeps or stops the task. Any thread.
void start_periodic(const TaskRunner& runner, Schedule schedule, std::function<void(unsigned pass)> pass);

}
