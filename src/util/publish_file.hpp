#pragma once

#include <expected>
#include <filesystem>

namespace util {

// The system calls that put a finished file under its final name. The program
// uses the system's own; tests put in calls that fail the way a file system
// without hard links, or a kernel without renameat2, does.
struct PublishCalls {
    int (*link)(const char* from, const char* to);
    // renameat2(…, RENAME_NOREPLACE) between two paths.
    int (*rename_noreplace)(const char* from, const char* to);
    int (*lstat_exists)(const char* path); // 0 when something exists there, else -1 with errno
    int (*rename)(const char* from, const char* to);
};

const PublishCalls& system_publish_calls();

enum class Published {
    Done,
    TargetExists, // something already stood under the final name; it was kept
};

// Moves the file `from` to `to` unless something already exists at `to`,
// which is never replaced. `from` is gone afterwards, whatever the outcome.
// Tries, in order: a hard link (then `from` is removed); renameat2 with
// RENAME_NOREPLACE where the file system has no hard links; a check then a
// plain rename where renameat2 is missing too. The last step leaves a window
// between the check and the rename in which a file that appears at `to` would
// be replaced; the program's single-instance guard keeps a second writer out.
// Error: the errno of the step that failed. Any thread.
[[nodiscard]] std::expected<Published, int> publish_without_replacing(
    const std::filesystem::path& from, const std::filesystem::path& to, const PublishCalls& calls = system_publish_calls());

}
