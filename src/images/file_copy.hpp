#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// Byte-for-byte copies of image files chosen by the operator. Any thread; no
// lock. The call's own thread does the work, so callers on the main thread
// must bound it (the size limit) or run it elsewhere.
namespace images {

enum class CopyFailure {
    TooLarge, // the bytes actually read passed the limit
    System,   // open, read, write or a source that is not a regular file
};

struct CopyError {
    CopyFailure kind;
    std::string message; // the system's description, for System
};

enum class CopySync {
    None,
    Flush, // the copy reaches the disk before the call returns (it is renamed into place next)
};

// Copies a regular file to `destination` (created, or truncated), giving it the
// source's permission bits. The source is opened without blocking, so a FIFO
// or a device never stalls the caller, and anything but a regular file is
// refused. The limit applies to what is read, not to the size the file had
// when it was checked. On failure nothing of the destination remains.
std::expected<uint64_t, CopyError> copy_image_file(const std::filesystem::path& source,
    const std::filesystem::path& destination, std::optional<uint64_t> max_bytes, CopySync sync = CopySync::None);

}
