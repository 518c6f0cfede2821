#include "app/runtime.hpp"

#include "diag/crash_capture.hpp"

#include <boost/asio/post.hpp>

#include <latch>

namespace app {

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads)
    : m_guard(boost::asio::make_work_guard(m_io))
    , m_blocking(blocking_threads)
{
    for (unsigned i = 0; i < io_threads; ++i)
        m_threads.emplace_back([this] {
            diag::prepare_thread_for_crash_capture();
            m_io.run();
        });
    // Give every pool thread its alternate signal stack: one task per thread,
    // held at a latch until all threads have taken one.
    auto ready = std::make_shared<std::latch>(blocking_threads);
    for (unsigned i = 0; i < blocking_threads; ++i)
        boost::asio::post(m_blocking, [ready] {
            diag::prepare_thread_for_crash_capture();
            ready->arrive_and_wait();
        });
}

Runtime::~Runtime()
{
    shutdown();
}

void Runtime::spawn_blocking(std::function<void()> fn)
{
    boost::asio::post(m_blocking, std::move(fn));
}

void Runtime::shutdown()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_guard.reset();
    m_io.stop();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_blocking.stop();
    m_blocking.join();
}

}
