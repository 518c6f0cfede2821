/*
 * Finds the executable's directory from the kernel's link to it, and reads whole files through a
 * plain descriptor, reporting failures as values.
 */
#include "util/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace util {

Result<std::filesystem::path> executable_dir()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return make_error("não foi possível localizar o executável: " + ec.message());
    return exe.parent_path();
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    std::string data;
    struct stat info {};
    // The size is only a hint that saves reallocations. A file that reports 0 or grows meanwhile
    // is still read until read() returns 0.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        data.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Taken before close(), which may overwrite errno.
            std::error_code error(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

}
