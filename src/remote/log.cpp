/*
 * Prefixes diagnostic lines and sends them to one process-wide stream, and escapes untrusted text
 * for use in them.
 */
#include "remote/log.hpp"

#include "util/log_line.hpp"

#include <atomic>

namespace remote {

namespace {

// Null until a stream is set; log() then uses standard output.
std::atomic<std::FILE*> g_out { nullptr };

}

void set_log_stream(std::FILE* out)
{
    g_out = out;
}

void log(std::string_view line)
{
    std::string text = "[remote] ";
    text.append(line);
    auto* out = g_out.load();
    util::log_line(out ? out : stdout, text);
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
            // Escaped too, so a typed backslash and n differ from a real newline.
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Byte 0x1b becomes \x1b. Bytes from 0x80 up pass unchanged, which keeps UTF-8
            // readable.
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
