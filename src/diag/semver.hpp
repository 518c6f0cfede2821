#pragma once

#include "util/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

// A version of Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH, an optional
// pre-release after "-" and optional build metadata after "+".
struct SemVer {
    uint64_t major { 0 };
    uint64_t minor { 0 };
    uint64_t patch { 0 };
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // Strict: numbers without leading zeros, identifiers of [0-9A-Za-z-] that
    // are not empty, nothing around. The error names the fault.
    static Result<SemVer> parse(std::string_view text);
};

// Precedence by the standard (a pre-release ranks below its release), then the
// build metadata, compared last, so two different versions are never equal:
// identifiers pairwise (numeric ones by value and before alphanumeric ones,
// those by bytes), a shorter list first.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

}
