#pragma once

#include <string>
#include <string_view>

namespace remote {

// One diagnostic line on the standard output: "[remote] " followed by the
// line. Any thread; lines never interleave.
void log(std::string_view line);

// A value for a log line with control characters escaped ("\n", "\x1b"), so a
// phone or a file name cannot forge lines of its own.
std::string printable(std::string_view value);

}
