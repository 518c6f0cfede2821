/*
 * Writes by length, so the text needs no terminating zero byte.
 */
#include "util/log_line.hpp"

namespace util {

void log_line(std::FILE* out, std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

}
