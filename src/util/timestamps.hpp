#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <string>

namespace util {

// RFC 3339 in UTC as crash reports and the action log write it:
// YYYY-MM-DDTHH:MM:SS, then ".fff", ".ffffff" or ".fffffffff" when the
// sub-second part is not zero (the shortest of the three that is exact), then
// "+00:00".
std::string rfc3339_utc_now();
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
std::string format_rfc3339_utc(int64_t seconds, uint32_t nanoseconds);

// The same text written into out (at least RFC3339_MAX bytes) without touching
// the heap or any lock: the fatal-signal path uses it. Returns the length.
inline constexpr size_t RFC3339_MAX = 40;
size_t format_rfc3339_utc_into(char* out, int64_t seconds, uint32_t nanoseconds);

}
