#pragma once

#include "util/result.hpp"

#include <filesystem>

namespace util {

// The directory of the running executable (through /proc/self/exe): the
// program's resource directory.
Result<std::filesystem::path> executable_dir();

}
