/*
 * Puts text in double quotes, one code point at a time, escaping what would be invisible or
 * ambiguous and copying the rest unchanged.
 */
#include "util/quoted.hpp"

#include "util/unicode.hpp"

#include <cstdio>

namespace util {

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = unicode::next_code_point(text, pos);
        char buffer[16];
        // A replacement character that used up one byte marks an invalid byte, so 0xFF is shown as
        // \xff. A real U+FFFD takes three bytes in UTF-8 and is copied as it is.
        if (cp == 0xFFFD && pos - start == 1) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[start]));
            out += buffer;
            continue;
        }
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
                out += buffer;
            } else {
                out.append(text.substr(start, pos - start));
            }
        }
    }
    out += '"';
    return out;
}

std::string quoted(const std::filesystem::path& path)
{
    return quoted(std::string_view(path.native()));
}

}
