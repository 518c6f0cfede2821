#pragma once

#include <chrono>
#include <string>

namespace library {

// RFC 3339 in UTC with "+00:00": seconds carry ".fff", ".ffffff" or
// ".fffffffff" (the shortest exact one) and no fraction when it is zero.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
std::string rfc3339_utc_now();

}
