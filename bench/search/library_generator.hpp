#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A synthetic Portuguese song library: accented titles of two to five words,
// lyrics of 100 to 300 words, three collections (two numbered, one not). The
// same seed gives the same library.
struct GeneratedLibrary {
    std::vector<std::string> titles; // every title, in insertion order
};

Result<GeneratedLibrary> generate_library(db::sqlite::Connection& conn, int songs, uint32_t seed);

}
