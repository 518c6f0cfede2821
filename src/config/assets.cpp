/*
 * Serves files from the embedded table by finding an entry with a binary search, expanding its
 * Brotli stream into a new Asset and choosing a MIME type. lookup is the forgiving way in: it
 * normalises a request path, tries several keys and falls back to the index page, while get_exact
 * reports a missing key as nothing. Sizes and key lists come from the table alone, with no
 * decoding. The search relies on the table being sorted by key.
 */
#include "config/assets.hpp"

#include "config/assets_table.hpp"
#include "config/content_type.hpp"
#include "util/ascii.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace config::assets {

namespace {

const detail::TableEntry* find(std::string_view key)
{
    auto entries = detail::table_entries();
    // Finds the first key not less than the wanted one. That may be the end or a different key, so
    // both are ruled out below.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
        [](const detail::TableEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == entries.end() || it->key != key)
        return nullptr;
    return &*it;
}

Asset decode(const detail::TableEntry& entry)
{
    Asset asset;
    asset.key = std::string(entry.key);
    asset.bytes.resize(entry.size);
    // Goes in as the capacity of the buffer and comes out as the number of bytes written; the
    // decoder cannot grow the buffer, so it is sized from the table first.
    size_t decoded = entry.size;
    auto result = BrotliDecoderDecompress(entry.compressed_size, detail::table_blob() + entry.offset, &decoded,
        reinterpret_cast<uint8_t*>(asset.bytes.data()));
    // The streams come from our own build step; a failure here means a broken
    // build, and an empty body is the least harmful answer.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
        asset.bytes.clear();
    // The type is sniffed from at most 512 bytes. After a failed decode this is empty, and the
    // name alone decides.
    auto head = std::string_view(asset.bytes).substr(0, 512);
    asset.content_type = std::string(content_type_for(entry.key, head));
    return asset;
}

// Replaces each maximal invalid subsequence with U+FFFD, the usual lossy rule.
std::string utf8_lossy(std::string_view bytes)
{
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Counts the continuation bytes the lead byte calls for. lo and hi bound only the first of
        // them, which is where overlong forms, surrogates and values that are too large show.
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F; // nothing past U+10FFFF
        } else {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= need && i + k < bytes.size(); ++k) {
            unsigned char b = byte(i + k);
            unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (b < min || b > max)
                break;
        }
        if (k == need + 1) {
            out.append(bytes.substr(i, need + 1));
            i += need + 1;
        } else {
            // Skips only the bytes accepted so far, so the one that broke the sequence is read
            // again as a possible start: E2 82 41 gives one U+FFFD and then "A".
            out += REPLACEMENT;
            i += k;
        }
    }
    return out;
}

}

Asset lookup(std::string_view request_path)
{
    // Tested before decoding, so only a literal slash counts here; the leading slash is tested on
    // the decoded text.
    if (!request_path.empty() && request_path.back() == '/')
        request_path.remove_suffix(1);
    std::string path = utf8_lossy(util::percent_decode(request_path));
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";

    // The first hit wins, so an exact file goes before a page of the same name. A request for
    // "/about/" tries "/about", "/about.html" and "/about/index.html".
    for (const auto& candidate : { "/" + path, "/" + path + ".html", "/" + path + "/index.html" })
        if (const auto* entry = find(candidate))
            return decode(*entry);
    if (const auto* entry = find("/index.html"))
        return decode(*entry);
    // Reached only when the table has no index page either; the empty key tells this answer from a
    // real one.
    return Asset { .key = {}, .bytes = {}, .content_type = "text/html" };
}

std::optional<Asset> get_exact(std::string_view key)
{
    if (const auto* entry = find(key))
        return decode(*entry);
    return std::nullopt;
}

std::vector<std::string_view> keys()
{
    std::vector<std::string_view> out;
    for (const auto& entry : detail::table_entries())
        out.push_back(entry.key);
    return out;
}

std::optional<size_t> size_of(std::string_view key)
{
    // This is the recorded size, so it does not show whether the stream decodes.
    if (const auto* entry = find(key))
        return static_cast<size_t>(entry->size);
    return std::nullopt;
}

std::span<const std::string_view> script_hashes() { return detail::table_script_hashes(); }

bool is_fallback_page_set() { return detail::table_is_fallback(); }

}
