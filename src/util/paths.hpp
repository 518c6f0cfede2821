#pragma once

#include "util/result.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace util {

// The directory of the running executable (through /proc/self/exe): the
// program's resource directory.
Result<std::filesystem::path> executable_dir();

// The whole content of a file, or the system's error (std::errc::no_such_file_or_directory
// when it does not exist). Any thread.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}
