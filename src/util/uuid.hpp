#pragma once

#include <string>

namespace util {

// A random UUID of version 4, lower-case and hyphenated (36 characters), from
// the operating system's secure random source.
std::string new_uuid_v4();

}
