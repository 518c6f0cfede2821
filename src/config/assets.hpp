#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The built pages, carried inside the executable as one Brotli stream per file.
//
// Thread: every function here may be called from any thread at the same time.
// Nothing is cached and nothing is locked: each call decodes its own copy.
namespace config::assets {

struct Asset {
    std::string key;          // the table key that answered, e.g. "/index.html"
    std::string bytes;        // the whole decoded file
    std::string content_type; // a bare MIME type, e.g. "text/javascript" (no charset)
};

// The web views' page resolver. Drops one trailing "/", percent-decodes (invalid
// UTF-8 replaced by U+FFFD), drops one leading "/", maps "" to "index.html", then
// tries "/p", "/p.html", "/p/index.html" and finally "/index.html". So an unknown
// path answers index.html: never use this where a missing file must stay missing.
Asset lookup(std::string_view request_path);

// Exact key lookup ("/assets/x.js"), no fallback: the phone server uses this so a
// missing file is a 404 and not the console page.
std::optional<Asset> get_exact(std::string_view key);

// Every key of the table, sorted.
std::vector<std::string_view> keys();

// The decoded size of a key's file, without decoding it.
std::optional<size_t> size_of(std::string_view key);

// "'sha256-<base64>'" of each script (".js") asset, in key order.
std::span<const std::string_view> script_hashes();

// True when the table holds the small stand-in page set built when web/ had no
// package.json (so tests that need the real pages can skip).
bool is_fallback_page_set();

}
