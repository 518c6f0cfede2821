#pragma once

// The generated side of the asset table (written by tools/embed_assets). Only
// assets.cpp and the generated index include this.

#include <cstdint>
#include <span>
#include <string_view>

namespace config::assets::detail {

struct TableEntry {
    std::string_view key;     // "/index.html"
    uint64_t offset;          // of the Brotli stream inside the blob
    uint64_t compressed_size; // of the stream
    uint64_t size;            // of the decoded file
};

// Sorted by key.
std::span<const TableEntry> table_entries();
std::span<const std::string_view> table_script_hashes();
const unsigned char* table_blob();
bool table_is_fallback();

}
