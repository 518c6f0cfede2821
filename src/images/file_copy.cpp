/*
 * Copies a single regular file to a destination path in chunks, with an optional size limit and an
 * optional flush to disk. The copy function opens and checks the source before it touches the
 * destination, then hands the new descriptor to a guard object. From then on an early return
 * destroys the guard, which deletes the partial file; only a successful close disarms it.
 */
#include "images/file_copy.hpp"

#include "images/image_files.hpp"
#include "util/crash_point.hpp"
#include "util/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace images {

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = 256 * 1024;
constexpr const char* NOT_REGULAR_TEXT = "o caminho não é um arquivo comum";

std::unexpected<CopyError> system_error(std::string message)
{
    return std::unexpected(CopyError { CopyFailure::System, std::move(message) });
}

// Call this straight after the failed call, before anything else can change errno. In a return
// statement the text is built before the locals are destroyed, so the guard's own close and unlink
// cannot alter it.
std::unexpected<CopyError> errno_error()
{
    return system_error(std::strerror(errno));
}

// The destination while it is written: removed unless the copy completes.
class Destination {
public:
    Destination(fs::path path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination()
    {
        m_fd.reset();
        if (!m_done)
            ::unlink(m_path.c_str());
    }
    int fd() const { return m_fd.get(); }
    // Closing reports the last write errors of some file systems.
    bool close()
    {
        // The descriptor leaves m_fd before it is closed, so the destructor cannot close the same
        // number twice. If closing fails, m_done stays false and the file is removed.
        m_done = ::close(m_fd.release()) == 0;
        return m_done;
    }

private:
    fs::path m_path;
    util::UniqueFd m_fd;
    bool m_done { false };
};

// A write may take fewer bytes than asked: if 100000 of 262144 go out, the loop continues with the
// remaining 162144.
bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}

std::expected<uint64_t, CopyError> copy_image_file(
    const fs::path& source, const fs::path& destination, std::optional<uint64_t> max_bytes, CopySync sync)
{
    if (holds_nul(source.native()) || holds_nul(destination.native()))
        return system_error(NUL_IN_PATH_TEXT);
    util::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0)
        return errno_error();
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return errno_error();
    if (!S_ISREG(info.st_mode))
        return system_error(NOT_REGULAR_TEXT);
    auto too_large = [&](uint64_t bytes) { return max_bytes && bytes > *max_bytes; };
    // Refused before the destination is opened, so a file already there is not truncated.
    if (too_large(static_cast<uint64_t>(info.st_size)))
        return std::unexpected(CopyError { CopyFailure::TooLarge, {} });

    mode_t mode = info.st_mode & 07777;
    int out_fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out_fd < 0)
        return errno_error();
    Destination out(destination, out_fd);
    // The creation mode passed through the umask; the copy keeps the source's bits.
    if (::fchmod(out.fd(), mode) != 0)
        return errno_error();

    std::vector<char> buffer(CHUNK);
    uint64_t copied = 0;
    while (true) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno_error();
        }
        if (n == 0)
            break;
        copied += static_cast<uint64_t>(n);
        // Counted again because the source can grow after fstat; the chunk that passes the limit
        // is never written.
        if (too_large(copied))
            return std::unexpected(CopyError { CopyFailure::TooLarge, {} });
        if (!write_all(out.fd(), buffer.data(), static_cast<size_t>(n)))
            return errno_error();
        // True only for the first chunk, when nothing had been copied before it.
        if (copied == static_cast<uint64_t>(n))
            util::reach(util::CrashPoint::CopyHalfWritten);
    }
    if (sync == CopySync::Flush && ::fsync(out.fd()) != 0)
        return errno_error();
    if (!out.close())
        return errno_error();
    return copied;
}

}
