/*
 * Works out a bare MIME type, first from a file name's extension and then from the leading bytes.
 * Both steps signal "no answer" with an empty view, which lets content_type_for chain them and end
 * at a generic type. The sniffer goes from binary signatures to markup to a plain-text test, and
 * that order matters because markup would pass as plain text too. The results are views of string
 * literals and stay valid for the whole run.
 */
#include "config/content_type.hpp"

#include "util/ascii.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace config {

namespace {

// Keys carry no dot, because the lookup cuts it off, and are compared without regard to case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> EXTENSIONS { {
    { "html", "text/html" },
    { "htm", "text/html" },
    { "js", "text/javascript" },
    { "mjs", "text/javascript" },
    { "css", "text/css" },
    { "json", "application/json" },
    { "map", "application/json" },
    { "svg", "image/svg+xml" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "webp", "image/webp" },
    { "avif", "image/avif" },
    { "bmp", "image/bmp" },
    { "ico", "image/x-icon" },
    { "woff2", "font/woff2" },
    { "woff", "font/woff" },
    { "ttf", "font/ttf" },
    { "otf", "font/otf" },
    { "txt", "text/plain" },
    { "md", "text/markdown" },
    { "wasm", "application/wasm" },
    { "mp3", "audio/mpeg" },
    { "m4a", "audio/mp4" },
    { "aac", "audio/aac" },
    { "ogg", "audio/ogg" },
    { "oga", "audio/ogg" },
    { "opus", "audio/ogg" },
    { "wav", "audio/wav" },
    { "flac", "audio/flac" },
    { "weba", "audio/webm" },
    { "mp4", "video/mp4" },
    { "m4v", "video/mp4" },
    { "webm", "video/webm" },
    { "ogv", "video/ogg" },
    { "pdf", "application/pdf" },
} };

// substr stops at the end of the data, so input shorter than the prefix compares unequal instead
// of being read past its end.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// Skips a UTF-8 byte-order mark and leading white space, as markup sniffers do.
std::string_view trimmed_start(std::string_view bytes)
{
    if (starts_with(bytes, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\r' || bytes[0] == '\n'))
        bytes.remove_prefix(1);
    return bytes;
}

bool starts_with_ignoring_case(std::string_view bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && util::equals_ignoring_ascii_case(bytes.substr(0, prefix.size()), prefix);
}

bool looks_like_utf8_text(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            // Control characters other than these four mark binary data, so a single NUL byte
            // rules out text.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
                return false;
            ++i;
            continue;
        }
        // The high bits of the lead byte give the number of continuation bytes. A stray
        // continuation byte, or F8 and above, gives 0 and ends the test. Only the bit pattern is
        // checked, not the code point.
        size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (extra == 0)
            return false;
        // A sequence cut by the end of the sample is still text.
        for (size_t k = 1; k <= extra && i + k < bytes.size(); ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        // May step past the end when the last sequence is cut, which ends the loop: a sample
        // ending in E2 82 still counts as text.
        i += extra + 1;
    }
    return true;
}

}

std::string_view content_type_from_extension(std::string_view file_name)
{
    auto slash = file_name.find_last_of('/');
    // Folders go first, so a dot in one is not taken for an extension: "v1.2/readme" has none.
    if (slash != std::string_view::npos)
        file_name.remove_prefix(slash + 1);
    auto dot = file_name.find_last_of('.');
    // A dot in first place marks a hidden file, so ".html" has no extension. Only the last dot
    // counts otherwise: "a.min.js" gives "js".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    auto extension = file_name.substr(dot + 1);
    for (const auto& [ext, type] : EXTENSIONS)
        if (util::equals_ignoring_ascii_case(ext, extension))
            return type;
    return {};
}

std::string_view sniff_content_type(std::string_view bytes)
{
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (starts_with(bytes, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return "image/gif";
    if (starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    if (starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WAVE")
        return "audio/wav";
    // Two letters are a weak signature, so the 14 bytes of a BMP file header must be there too;
    // the text "BMW" goes on to the later tests.
    if (starts_with(bytes, "BM") && bytes.size() >= 14)
        return "image/bmp";
    if (starts_with(bytes, "wOF2"))
        return "font/woff2";
    if (starts_with(bytes, "wOFF"))
        return "font/woff";
    if (starts_with(bytes, "%PDF-"))
        return "application/pdf";
    if (starts_with(bytes, "OggS"))
        return "audio/ogg";
    if (starts_with(bytes, "fLaC"))
        return "audio/flac";
    if (starts_with(bytes, "ID3"))
        return "audio/mpeg";
    // An MPEG audio frame starts with eleven set bits: FF and the top three of the next byte. FF
    // FB passes, while FF D8 does not, since D8 masked with E0 leaves C0.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0)
        return "audio/mpeg";
    // These files start with a four-byte box size, then "ftyp", then the brand at byte 8; twelve
    // bytes guarantee the brand is present. Brands other than the two named answer video/mp4.
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp")
        return bytes.substr(8, 3) == "M4A" ? "audio/mp4" : bytes.substr(8, 4) == "avif" ? "image/avif" : "video/mp4";
    // The EBML signature, which Matroska files share with WebM, so both get this answer.
    if (starts_with(bytes, "\x1A\x45\xDF\xA3"))
        return "video/webm";
    // The length is spelled out because the literal starts with a NUL. Without it the view would
    // be empty, and an empty prefix matches all input.
    if (starts_with(bytes, std::string_view("\0asm", 4)))
        return "application/wasm";

    // Only the markup tests look past a byte-order mark and white space; the signatures above must
    // start at byte 0.
    auto text = trimmed_start(bytes);
    if (starts_with_ignoring_case(text, "<!doctype html") || starts_with_ignoring_case(text, "<html")
        || starts_with_ignoring_case(text, "<head") || starts_with_ignoring_case(text, "<body"))
        return "text/html";
    if (starts_with_ignoring_case(text, "<svg"))
        return "image/svg+xml";
    // An XML declaration comes before the root element, so the rest of the sample is searched for
    // it. An SVG whose root lies beyond the sample reads as application/xml.
    if (starts_with_ignoring_case(text, "<?xml"))
        return text.find("<svg") != std::string_view::npos ? "image/svg+xml" : "application/xml";
    // The text test accepts empty input, so that case is excluded here and yields no type.
    if (!bytes.empty() && looks_like_utf8_text(bytes))
        return "text/plain";
    return {};
}

std::string_view content_type_for(std::string_view file_name, std::string_view leading_bytes)
{
    // A known extension wins even when the content disagrees: PNG bytes in a file named "a.txt"
    // give text/plain.
    if (auto type = content_type_from_extension(file_name); !type.empty())
        return type;
    if (auto type = sniff_content_type(leading_bytes); !type.empty())
        return type;
    return "application/octet-stream";
}

}
