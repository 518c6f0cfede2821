#pragma once

#include "remote/outlets.hpp"

#include <set>
#include <string>
#include <string_view>

namespace remote {

// Content type of a page file by the text after its last "." (case matters);
// "application/octet-stream" for anything unknown.
std::string_view content_type(std::string_view path);

// Whether the last "/"-separated component begins with "pt_" (the Bible
// translation bundles, never served to phones).
bool is_translation_bundle(std::string_view name);

// The page files phones may load: the manifest entry "remote.html" with its
// file, style sheets, assets and, recursively, its static imports; names of
// translation bundles dropped; "remote.html" always in. The build tool's own
// manifest (".vite/manifest.json") is preferred, then "manifest.json".
std::set<std::string, std::less<>> build_allowlist(AssetSource& assets);

// The asset name ("assets/" + path) for a decoded "/assets/{*path}" capture,
// or nullopt when it may not be served: "..", a backslash, a leading "/", a
// translation bundle, or a name not on the allow-list.
std::optional<std::string> allowed_asset(std::string_view path, const std::set<std::string, std::less<>>& allowlist);

}
