#pragma once

#include <cstdio>
#include <string_view>

namespace util {

// Writes one diagnostic line and flushes it, so lines of several threads and
// of a crash stay whole. The program writes them to standard output; the
// command runner passes standard error, keeping its standard output for
// answers. Any thread.
void log_line(std::FILE* out, std::string_view line);

}
