#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace util {

// A text between double quotes with quotes, backslashes and control characters
// escaped ("\"", "\\", "\n", "\u{1b}") and invalid UTF-8 bytes as "\xNN": how
// paths appear in the program's log lines and error texts. Any thread.
std::string quoted(std::string_view text);
std::string quoted(const std::filesystem::path& path);
inline std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }
inline std::string quoted(const char* text) { return quoted(std::string_view(text)); }

}
