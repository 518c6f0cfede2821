/*
 * Keeps one process-wide handler in an atomic pointer and calls it at each reached point, if set.
 */
#include "util/crash_point.hpp"

#include <atomic>

namespace util {

namespace {
std::atomic<CrashPointHandler> g_handler { nullptr };
}

void set_crash_point_handler(CrashPointHandler handler)
{
    g_handler.store(handler, std::memory_order_release);
}

void reach(CrashPoint point)
{
    if (auto handler = g_handler.load(std::memory_order_acquire))
        handler(point);
}

}
