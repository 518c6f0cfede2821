/*
 * Publishes a finished file under its final name by trying three methods, from the strongest
 * guarantee to the weakest. A step gives way to the next only when its error says the method is
 * unsupported; other errors end the attempt.
 */
#include "util/publish_file.hpp"

#include "util/crash_point.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

namespace {

int system_link(const char* from, const char* to)
{
    return ::link(from, to);
}

int system_rename_noreplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int system_lstat_exists(const char* path)
{
    struct stat info;
    return ::lstat(path, &info);
}

int system_rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

// What link(2) answers on file systems without hard links (FAT, some network
// and FUSE file systems).
bool links_unsupported(int code)
{
    return code == EPERM || code == EOPNOTSUPP || code == ENOSYS;
}

// What renameat2 answers when the kernel or the file system lacks the flag.
bool noreplace_unsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

}

const PublishCalls& system_publish_calls()
{
    static const PublishCalls calls { system_link, system_rename_noreplace, system_lstat_exists, system_rename };
    return calls;
}

std::expected<Published, int> publish_without_replacing(
    const std::filesystem::path& from, const std::filesystem::path& to, const PublishCalls& calls)
{
    // The code arrives by value, so the unlink cannot change the error that is reported.
    auto fail = [&](int code) -> std::expected<Published, int> {
        ::unlink(from.c_str());
        return std::unexpected(code);
    };
    auto exists = [&]() -> std::expected<Published, int> {
        ::unlink(from.c_str());
        return Published::TargetExists;
    };

    if (calls.link(from.c_str(), to.c_str()) == 0) {
        // Both names now refer to the same complete file, so stopping here leaves a good target
        // and a leftover `from`.
        reach(CrashPoint::PublishLinked);
        ::unlink(from.c_str());
        return Published::Done;
    }
    int code = errno;
    if (code == EEXIST)
        return exists();
    if (!links_unsupported(code))
        return fail(code);

    // A successful rename already takes `from` away, so no unlink follows. An EINVAL here, for
    // example, leads on to the check below.
    if (calls.rename_noreplace(from.c_str(), to.c_str()) == 0)
        return Published::Done;
    code = errno;
    if (code == EEXIST)
        return exists();
    if (!noreplace_unsupported(code))
        return fail(code);

    // lstat does not follow links, so even a dangling symbolic link counts as an existing target.
    if (calls.lstat_exists(to.c_str()) == 0)
        return exists();
    // Only ENOENT shows that the name is free; after an error such as EACCES the rename could
    // replace an unseen file.
    if (errno != ENOENT)
        return fail(errno);
    if (calls.rename(from.c_str(), to.c_str()) != 0)
        return fail(errno);
    return Published::Done;
}

}
