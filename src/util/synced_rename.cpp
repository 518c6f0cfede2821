/*
 * Renames files and creates folders, then pushes the changed folder entries to disk with fsync.
 * The functions on plain strings do the system calls and report errno values; the overloads on
 * std::filesystem::path call them and turn the codes into std::expected. Renaming and folder
 * creation both end in sync_folder, and an empty parent path is passed on as ".", the current
 * folder.
 */
#include "util/synced_rename.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace util {

namespace {

// What fsync answers on a folder where the file system offers no flush of
// folders (some FUSE and network file systems).
bool folder_flush_unsupported(int code)
{
    return code == EINVAL || code == EOPNOTSUPP || code == EBADF;
}

}

int sync_folder(const char* folder) noexcept
{
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder the program may write but not read: the rename went
        // through and there is no descriptor to flush it with.
        return errno == EACCES ? 0 : errno;
    }
    // errno is saved here because close may overwrite it.
    int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return folder_flush_unsupported(code) ? 0 : code;
}

std::expected<void, int> sync_folder(const std::filesystem::path& folder)
{
    if (int code = sync_folder(folder.empty() ? "." : folder.c_str()); code != 0)
        return std::unexpected(code);
    return {};
}

std::expected<bool, std::error_code> create_folders_synced(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::path existing = folder;
    // Climbs to the deepest folder that is there already. It marks where the flushing below stops,
    // so it has to be found before create_directories runs.
    while (!existing.empty() && !std::filesystem::exists(existing, ec))
        existing = existing.parent_path();
    if (!std::filesystem::create_directories(folder, ec)) {
        if (ec)
            return std::unexpected(ec);
        return false;
    }
    // With /a present and /a/b/c wanted, this flushes /a/b for the entry c and /a for the entry b,
    // then stops at /a.
    for (std::filesystem::path created = folder; created != existing && created.has_relative_path();
         created = created.parent_path()) {
        if (auto synced = sync_folder(created.parent_path()); !synced)
            return std::unexpected(std::error_code(synced.error(), std::generic_category()));
    }
    return true;
}

int rename_synced(const char* from, const char* to, const char* folder, RenameFailure* failure) noexcept
{
    if (::rename(from, to) != 0) {
        *failure = { RenameStep::Rename, errno };
        return -1;
    }
    if (int code = sync_folder(folder); code != 0) {
        *failure = { RenameStep::SyncFolder, code };
        return -1;
    }
    return 0;
}

std::expected<void, RenameFailure> rename_synced(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::path folder = to.parent_path();
    RenameFailure failure {};
    if (rename_synced(from.c_str(), to.c_str(), folder.empty() ? "." : folder.c_str(), &failure) != 0)
        return std::unexpected(failure);
    return {};
}

}
