#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace app {

// The back end's asynchronous run time: one io_context served by a few threads
// for timers and network servers, and a separate bounded pool for blocking work
// (HTTP requests, font scans, file copies) and the asynchronous commands, so a
// stalled download never delays a timer or the phone server.
class Runtime {
public:
    explicit Runtime(unsigned io_threads = 2, unsigned blocking_threads = 16);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return m_io; }
    boost::asio::thread_pool& blocking_pool() { return m_blocking; }

    // Any thread. Runs fn on the blocking pool.
    void spawn_blocking(std::function<void()> fn);

    // Stops timers and servers and joins every thread; idempotent.
    void shutdown();

private:
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    boost::asio::thread_pool m_blocking;
    std::vector<std::thread> m_threads;
    bool m_stopped { false };
};

}
