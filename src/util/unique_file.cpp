/*
 * Tries random names until an exclusive open creates a new file, and returns its path with the
 * open descriptor. Only a name already taken leads to another attempt; other errors end the search
 * at once.
 */
#include "util/unique_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>

namespace util {

std::expected<UniqueFile, int> create_unique_file(const std::filesystem::path& prefix, std::string_view suffix)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
        std::filesystem::path path = prefix;
        // += joins without a separator, so the digits continue the prefix's last component.
        path += digits;
        path += std::string(suffix);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return UniqueFile { std::move(path), UniqueFd(fd) };
        if (errno != EEXIST)
            return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}
