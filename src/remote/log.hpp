#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace remote {

// One diagnostic line: "[remote] " followed by the line, on the stream the
// program gives its diagnostics (standard output; the command runner uses
// standard error). Any thread; lines never interleave.
void log(std::string_view line);

// Every server of the process writes to one stream, chosen when the program's
// remote service is made.
void set_log_stream(std::FILE* out);

// A value for a log line with control characters escaped ("\n", "\x1b"), so a
// phone or a file name cannot forge lines of its own.
std::string printable(std::string_view value);

}
