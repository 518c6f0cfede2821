#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

// Publishing a finished file under its final name so that the name survives a
// power cut. A rename only changes the folder's entries in memory; file
// systems that do not order it before a later fsync of another file (the
// database's commit) can lose it while keeping the row that names the file.
// Flushing the folder after the rename closes that gap.
namespace util {

enum class RenameStep {
    Rename,
    SyncFolder,
};

struct RenameFailure {
    RenameStep step;
    int code; // errno
};

// Flushes a folder's entries to disk. 0, or the errno of the open or fsync
// that failed. File systems that cannot flush a folder (fsync answers EINVAL
// or ENOTSUP there, or the folder may be written but not opened) count as
// done: they order their entries themselves or offer no way to. Async-signal-
// safe; any thread.
int sync_folder(const char* folder) noexcept;
[[nodiscard]] std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// create_directories, then flushes the parent of each folder it created, so
// the folders (and what is renamed into them) survive a power cut. True when
// something was created. Error: the creation's or the flush's.
[[nodiscard]] std::expected<bool, std::error_code> create_folders_synced(const std::filesystem::path& folder);

// Renames `from` to `to` (replacing what is there), then flushes `folder`,
// which must be `to`'s. The file itself must already be on disk (fsync before
// closing it). 0 when both steps succeed; otherwise -1 with the failed step and
// its errno in *failure. After a failed folder flush the file is under its
// new name. Async-signal-safe (for the crash report of a fatal signal); any
// thread.
int rename_synced(const char* from, const char* to, const char* folder, RenameFailure* failure) noexcept;

// The same, the folder being `to`'s parent.
[[nodiscard]] std::expected<void, RenameFailure> rename_synced(const std::filesystem::path& from, const std::filesystem::path& to);

}
