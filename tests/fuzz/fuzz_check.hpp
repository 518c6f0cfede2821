#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A property of a fuzz target: a failed check is a finding like a crash, so
// libFuzzer keeps the input and the run fails.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

inline std::string_view text(const uint8_t* data, size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// Splits the input at the first byte `separator` into two texts (the second
// empty when there is none), so one input can carry two values.
inline std::pair<std::string_view, std::string_view> split(std::string_view input, char separator)
{
    auto at = input.find(separator);
    if (at == std::string_view::npos)
        return { input, {} };
    return { input.substr(0, at), input.substr(at + 1) };
}

}
