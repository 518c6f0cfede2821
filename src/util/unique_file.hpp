#pragma once

#include "util/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace util {

struct UniqueFile {
    std::filesystem::path path;
    UniqueFd fd; // open for writing
};

// Creates a new file named `prefix`, 16 random hexadecimal digits, then
// `suffix` (the prefix holds the folder), mode 0666 less the umask. Created
// exclusively: never an existing file, never through a link, so two writers
// never share one. Error: the errno of the open, EEXIST after 16 names taken.
// Any thread.
[[nodiscard]] std::expected<UniqueFile, int> create_unique_file(const std::filesystem::path& prefix, std::string_view suffix = {});

}
