/*
 * Turns a system-clock instant into UTC text whose fraction is as short as it can be while staying
 * exact.
 */
#include "library/time_text.hpp"

#include <cstdio>
#include <ctime>

namespace library {

std::string rfc3339_utc(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    // floor, unlike a truncating cast, keeps nanos in 0..999999999 before 1970 too: -0.25 s
    // becomes second -1 plus 750000000 ns, printed as 23:59:59.750.
    auto secs = floor<seconds>(since_epoch);
    auto nanos = static_cast<long>((since_epoch - secs).count());
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string text(buffer, static_cast<size_t>(n));
    if (nanos != 0) {
        // Tried from coarse to fine: 120000000 ns gives ".120", 120500000 gives ".120500" and 1
        // gives ".000000001".
        if (nanos % 1000000 == 0)
            n = std::snprintf(buffer, sizeof buffer, ".%03ld", nanos / 1000000);
        else if (nanos % 1000 == 0)
            n = std::snprintf(buffer, sizeof buffer, ".%06ld", nanos / 1000);
        else
            n = std::snprintf(buffer, sizeof buffer, ".%09ld", nanos);
        text.append(buffer, static_cast<size_t>(n));
    }
    text += "+00:00";
    return text;
}

std::string rfc3339_utc_now()
{
    return rfc3339_utc(std::chrono::system_clock::now());
}

}
