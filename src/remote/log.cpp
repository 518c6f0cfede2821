#include "remote/log.hpp"

#include <cstdio>

namespace remote {

void log(std::string_view line)
{
    std::string text = "[remote] ";
    text.append(line);
    text += '\n';
    // One write per line; stdio locks the stream for its duration.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string printable(std::string_view value)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

}
