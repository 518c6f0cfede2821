#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace util {

// The 16 bytes of a random UUID of version 4 (version and variant bits set),
// from the operating system's secure random source. Any thread.
std::array<uint8_t, 16> new_uuid_v4_bytes();

// A random UUID of version 4, lower-case and hyphenated (36 characters), from
// the operating system's secure random source.
std::string new_uuid_v4();

}
