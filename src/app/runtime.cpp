#include "app/runtime.hpp"

#include "diag/crash_capture.hpp"

#include <boost/asio/post.hpp>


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

}

Runtime::~Runtime()
{
    shutdown();
}

void Runtime::spawn_blocking(std::function<void()> fn)
{
    // Each pool thread gets its alternate signal stack with its first task, so
    // even a stack overflow there leaves a crash report.
    boost::asio::post(m_blocking, [fn = std::move(fn)] {
        diag::prepare_thread_for_crash_capture();
        fn();
    });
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
