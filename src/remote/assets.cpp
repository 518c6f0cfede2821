/*
 * Decides which embedded page files the server may hand out and with which content type.
 * build_allowlist walks the manifest from "remote.html" and returns full asset names;
 * allowed_asset later turns a request path into such a name and looks it up, so a file the walk
 * did not reach is refused. The translation bundle test runs both when the set is built and at
 * each lookup. No state is kept here: the caller holds the set and passes it back.
 */
#include "remote/assets.hpp"

#include <functional>

namespace remote {

namespace {

using Json = protocol::Json;

std::optional<Json> manifest_from(AssetSource& assets, std::string_view path)
{
    auto bytes = assets.get(path);
    // The nesting depth is checked on the raw text, before the parser builds a tree from it.
    if (!bytes || !protocol::depth_within(*bytes, protocol::MAX_DEPTH))
        return std::nullopt;
    // With exceptions turned off, a syntax error yields a discarded value, which the next test
    // catches.
    Json manifest = Json::parse(*bytes, nullptr, false);
    // A manifest without the entry page counts as absent, so build_allowlist goes on to its second
    // path.
    if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains("remote.html"))
        return std::nullopt;
    return manifest;
}

void add_strings(const Json& entry, const char* member, std::set<std::string, std::less<>>& out)
{
    auto it = entry.find(member);
    if (it == entry.end() || !it->is_array())
        return;
    for (const auto& element : *it)
        if (element.is_string())
            out.insert(element.get<std::string>());
}

}

std::string_view content_type(std::string_view path)
{
    auto dot = path.rfind('.');
    // "app.min.js" gives "js"; a path without a dot is compared whole, so plain "css" counts as a
    // style sheet.
    auto extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    if (extension == "html")
        return "text/html; charset=utf-8";
    if (extension == "js" || extension == "mjs")
        return "text/javascript; charset=utf-8";
    if (extension == "css")
        return "text/css; charset=utf-8";
    if (extension == "json" || extension == "webmanifest")
        return "application/json";
    if (extension == "svg")
        return "image/svg+xml";
    if (extension == "png")
        return "image/png";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "webp")
        return "image/webp";
    if (extension == "ico")
        return "image/x-icon";
    if (extension == "woff")
        return "font/woff";
    if (extension == "woff2")
        return "font/woff2";
    return "application/octet-stream";
}

bool is_translation_bundle(std::string_view name)
{
    auto slash = name.rfind('/');
    auto last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return last.starts_with("pt_");
}

std::set<std::string, std::less<>> build_allowlist(AssetSource& assets)
{
    std::set<std::string, std::less<>> result;
    auto manifest = manifest_from(assets, ".vite/manifest.json");
    if (!manifest)
        manifest = manifest_from(assets, "manifest.json");
    if (manifest) {
        std::set<std::string> visited;
        std::function<void(const std::string&)> collect = [&](const std::string& key) {
            // Imports may form a cycle or share a chunk; a key seen before ends the recursion
            // here.
            if (!visited.insert(key).second)
                return;
            auto it = manifest->find(key);
            if (it == manifest->end() || !it->is_object())
                return;
            if (auto file = it->find("file"); file != it->end() && file->is_string())
                result.insert(file->get<std::string>());
            add_strings(*it, "css", result);
            add_strings(*it, "assets", result);
            if (auto imports = it->find("imports"); imports != it->end() && imports->is_array())
                for (const auto& element : *imports)
                    if (element.is_string())
                        collect(element.get<std::string>());
        };
        collect("remote.html");
    }
    // Bundles are dropped after the walk, so files reached through a bundle's own imports stay
    // listed.
    std::erase_if(result, [](const std::string& name) { return is_translation_bundle(name); });
    result.insert("remote.html");
    return result;
}

std::optional<std::string> allowed_asset(std::string_view path, const std::set<std::string, std::less<>>& allowlist)
{
    std::string name = "assets/" + std::string(path);
    // The ".." test is a plain substring search, so a harmless name such as "a..b.js" is refused
    // too.
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos
        || path.starts_with('/') || is_translation_bundle(name) || !allowlist.contains(name))
        return std::nullopt;
    return name;
}

}
