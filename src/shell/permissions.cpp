/*
 * Decides which built-in commands a page may call, which paths the file commands may touch and
 * which URLs may be opened. Constant lists of command names are expanded once, on first use, into
 * a sorted table of full keys, each with its grants. authorize() looks up a key there and compares
 * origin and window label. check_fs_path() then takes scopes from the same grants and tests the
 * path against their glob patterns, with deny ahead of allow. Paths are compared component by
 * component, URLs as whole strings.
 */
#include "shell/permissions.hpp"

#include "config/shared_names.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace shell::permissions {

namespace {

// window_matches() treats these labels as wildcard patterns, so a "*" in one of them would admit
// further windows.
constexpr std::string_view WINDOWS[] = { config::MAIN_WINDOW_LABEL, "velarim", config::PROJECTION_WINDOW_LABEL };

constexpr Entry PLAIN { Origin::Local, WINDOWS, {}, std::nullopt };
// The last field is a scope number, which check_fs_path() turns into patterns through
// command_scope().
constexpr Entry SCOPED_1 { Origin::Local, WINDOWS, {}, 1 };

// Keys with the same number of grants share one of these arrays. Repeated plain entries do not
// change what authorize() answers, since one matching entry is enough.
constexpr Entry ONE[] = { PLAIN };
constexpr Entry TWO[] = { PLAIN, PLAIN };
constexpr Entry THREE[] = { PLAIN, PLAIN, PLAIN };
constexpr Entry READ_FILE[] = { PLAIN, SCOPED_1 };

struct PluginCommands {
    std::string_view plugin;
    std::span<const std::string_view> commands;
};

// These lists hold bare command names; resolved() builds the full key, so "version" under "app"
// becomes "plugin:app|version". A command left out of its list has no key and is refused.
constexpr std::string_view APP[] = { "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "shell_version", "supports_multiple_windows", "version" };
constexpr std::string_view DIALOG[] = { "message", "open", "save" };
constexpr std::string_view EVENT[] = { "emit", "emit_to", "listen", "unlisten" };
constexpr std::string_view FS[] = { "exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "write_text_file" };
constexpr std::string_view IMAGE[] = { "from_bytes", "from_path", "new", "rgba", "size" };
constexpr std::string_view MENU[] = { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
    "new", "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text" };
constexpr std::string_view OPENER[] = { "open_url", "reveal_item_in_dir" };
constexpr std::string_view PATH[] = { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory" };
constexpr std::string_view PROCESS[] = { "exit", "restart" };
constexpr std::string_view RESOURCES[] = { "close" };
constexpr std::string_view TRAY[] = { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
    "set_tooltip", "set_visible" };
constexpr std::string_view UPDATER[] = { "check", "download", "download_and_install", "install" };
constexpr std::string_view WEBVIEW[] = { "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
    "set_webview_focus", "webview_position", "webview_size" };
constexpr std::string_view WINDOW[] = { "activity_name", "available_monitors", "center", "close", "create",
    "current_monitor", "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
    "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
    "scene_identifier", "set_always_on_top", "set_focus", "set_fullscreen", "set_position", "set_simple_fullscreen",
    "set_size", "set_title", "show", "start_dragging", "theme", "title" };

constexpr PluginCommands ALLOWED[] = {
    { "app", APP },
    { "dialog", DIALOG },
    { "event", EVENT },
    { "fs", FS },
    { "image", IMAGE },
    { "menu", MENU },
    { "opener", OPENER },
    { "path", PATH },
    { "process", PROCESS },
    { "resources", RESOURCES },
    { "tray", TRAY },
    { "updater", UPDATER },
    { "webview", WEBVIEW },
    { "window", WINDOW },
};

// Keys granted more than once; the grants differ only in scope.
constexpr std::string_view GRANTED_TWICE[] = {
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit_to",
    "plugin:event|unlisten",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines_next",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};
// Tested before GRANTED_TWICE, so a key in both lists would get three entries. A name here adds no
// command by itself: it must also be in ALLOWED.
constexpr std::string_view GRANTED_THRICE[] = { "plugin:event|emit", "plugin:event|listen" };

constexpr std::string_view SCOPE_1_ALLOW[] = { "$HOME/.orvalen/**", "$LOCALDATA/orvalen/**" };
constexpr Scope SCOPE_1 { SCOPE_1_ALLOW, {} };

constexpr std::string_view FS_ALLOW[] = { "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG",
    "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE",
    "$APPCACHE/**", "$APPLOG", "$APPLOG/**", "$HOME", "$HOME/**" };
// The web views keep their own storage here; pages must not read or forge it.
constexpr std::string_view FS_DENY[] = { "$APPLOCALDATA/CacheStorage/**", "$APPLOCALDATA/cookies",
    "$APPLOCALDATA/hsts-storage.sqlite", "$APPLOCALDATA/serviceworkers/**", "$APPLOCALDATA/WebKitCache/**",
    "$APPLOCALDATA/databases/**", "$APPLOCALDATA/localstorage/**", "$APPLOCALDATA/mediakeys/**",
    "$APPLOCALDATA/storage/**" };
constexpr Scope FS_GLOBAL { FS_ALLOW, FS_DENY };

// Schemes are written in lower case because opener_allows() lowers the scheme before it compares.
// Here "*" also runs across "/", as a URL is not split into components.
constexpr std::string_view OPENER_ALLOW[] = { "mailto:*", "tel:*", "http://*", "https://*" };
constexpr Scope OPENER_GLOBAL { OPENER_ALLOW, {} };

// The string views in keys point into key_storage, so the strings must not be changed, moved or
// reordered once keys has been filled.
struct Table {
    std::vector<std::string> key_storage;
    std::vector<KeyEntries> keys;
};

bool contains(std::span<const std::string_view> list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Built on the first call; initialization of a local static is thread-safe, so concurrent first
// callers share one table. The spans and pointers handed out stay valid because the table is never
// modified afterwards.
const Table& resolved()
{
    static const Table table = [] {
        Table t;
        for (const auto& plugin : ALLOWED)
            for (auto command : plugin.commands)
                t.key_storage.push_back("plugin:" + std::string(plugin.plugin) + "|" + std::string(command));
        // Sorting must come before the views are taken, since it moves the strings about. It is
        // also what the binary search in find_key() relies on.
        std::sort(t.key_storage.begin(), t.key_storage.end());
        // The loop variable has to be a reference: a view of a copied string would dangle after
        // the iteration.
        for (const auto& key : t.key_storage) {
            std::span<const Entry> entries = ONE;
            if (key == "plugin:fs|read_file")
                entries = READ_FILE;
            else if (contains(GRANTED_THRICE, key))
                entries = THREE;
            else if (contains(GRANTED_TWICE, key))
                entries = TWO;
            t.keys.push_back(KeyEntries { key, entries });
        }
        return t;
    }();
    return table;
}

const KeyEntries* find_key(std::string_view key)
{
    const auto& keys = resolved().keys;
    auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const KeyEntries& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not less than the wanted one, which may be a different key,
    // hence the equality test.
    if (it == keys.end() || it->key != key)
        return nullptr;
    return &*it;
}

// "*" matches any run of characters (the empty one included); everything else is literal.
bool wildcard_match(std::string_view pattern, std::string_view text)
{
    // Greedy matching that remembers only the latest star. On a mismatch, that star takes one more
    // character and matching resumes behind it. With "*ab" and "aab", the star first takes nothing
    // and "b" fails against the second "a"; it then takes one "a" and "ab" matches the rest.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so the remaining pattern may consist only of stars, which match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool window_matches(const Entry& entry, std::string_view label)
{
    for (auto pattern : entry.window_patterns)
        if (wildcard_match(pattern, label))
            return true;
    return false;
}

// One component of a path pattern: a literal (from a variable's value, or plain
// text), a glob within the component, or "**".
struct PatternPart {
    enum class Kind { Literal, Glob, AnyDepth } kind;
    std::string text;
};

// Splits an absolute path into its names without the root: "/a/b/" gives "a" and "b", and "/"
// gives an empty list. On false, out may already hold some components and must be discarded.
bool split_components(const std::filesystem::path& path, std::vector<std::string>& out)
{
    if (!path.is_absolute())
        return false;
    for (const auto& part : path.relative_path()) {
        auto text = part.string();
        if (text.empty())
            continue; // a trailing separator
        // Matching compares names only, so "/a/../b" would pass as something below "/a" if these
        // were let through.
        if (text == "." || text == "..")
            return false;
        out.push_back(std::move(text));
    }
    return true;
}

bool compile(std::string_view pattern, const AppPaths& vars, std::vector<PatternPart>& out)
{
    auto slash = pattern.find('/');
    auto head = pattern.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view {} : pattern.substr(slash + 1);
    if (head.starts_with('$')) {
        auto value = vars.variable(head);
        if (!value)
            return false;
        std::vector<std::string> components;
        if (!split_components(*value, components))
            return false;
        // Marked Literal so that a "*" in a directory's real name is not taken as a wildcard.
        for (auto& component : components)
            out.push_back({ PatternPart::Kind::Literal, std::move(component) });
    } else if (!head.empty()) {
        return false; // a relative pattern never names an absolute path
    }
    while (!rest.empty()) {
        slash = rest.find('/');
        auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1);
        // Doubled and trailing slashes in a pattern add no component.
        if (part.empty())
            continue;
        if (part == "**")
            out.push_back({ PatternPart::Kind::AnyDepth, {} });
        else if (part.find('*') != std::string_view::npos)
            out.push_back({ PatternPart::Kind::Glob, std::string(part) });
        else
            out.push_back({ PatternPart::Kind::Literal, std::string(part) });
    }
    return true;
}

// Matches the first part and recurses on the rest; both lists must run out together, so a pattern
// without "**" matches only paths of its own depth.
bool match_parts(std::span<const PatternPart> pattern, std::span<const std::string> path)
{
    if (pattern.empty())
        return path.empty();
    const auto& first = pattern.front();
    if (first.kind == PatternPart::Kind::AnyDepth) {
        // Tries every number of components for "**", from none to all that remain. The bound is
        // inclusive so that a trailing "**" can match with nothing left or swallow the whole rest.
        for (size_t skip = 0; skip <= path.size(); ++skip)
            if (match_parts(pattern.subspan(1), path.subspan(skip)))
                return true;
        return false;
    }
    if (path.empty())
        return false;
    bool same = first.kind == PatternPart::Kind::Literal ? first.text == path.front() : wildcard_match(first.text, path.front());
    return same && match_parts(pattern.subspan(1), path.subspan(1));
}

bool any_matches(std::span<const std::string_view> patterns, const std::filesystem::path& path, const AppPaths& vars)
{
    for (auto pattern : patterns)
        if (path_matches(pattern, path, vars))
            return true;
    return false;
}

}

std::span<const KeyEntries> table() { return resolved().keys; }

// The returned pointer refers to static data. A new scope number used in an Entry needs a case
// here, because check_fs_path() skips a number that gives null.
const Scope* command_scope(int number) { return number == 1 ? &SCOPE_1 : nullptr; }

const Scope& fs_global_scope() { return FS_GLOBAL; }

const Scope& opener_global_scope() { return OPENER_GLOBAL; }

// One entry that fits both origin and window is enough. An unknown key gets the same refusal as a
// known key called from the wrong place. Every entry is Local, so a Remote page is refused for
// every key.
VoidResult authorize(std::string_view key, std::string_view window_label, Origin origin)
{
    if (const auto* entries = find_key(key))
        for (const auto& entry : entries->entries)
            if (entry.context == origin && window_matches(entry, window_label))
                return {};
    return make_error("Command " + std::string(key) + " not allowed by ACL");
}

// A pattern that cannot be compiled, or a path that cannot be split, counts as no match and is not
// reported as an error.
bool path_matches(std::string_view pattern, const std::filesystem::path& path, const AppPaths& vars)
{
    std::vector<PatternPart> parts;
    std::vector<std::string> components;
    if (!compile(pattern, vars, parts) || !split_components(path, components))
        return false;
    return match_parts(parts, components);
}

VoidResult check_fs_path(std::string_view key, std::string_view window_label, const std::filesystem::path& path,
    const AppPaths& vars)
{
    // The global scope applies to every key, even an unknown one, because this function does not
    // check whether the command itself is granted. Command scopes are added only from entries that
    // fit the window.
    std::vector<const Scope*> scopes { &FS_GLOBAL };
    if (const auto* entries = find_key(key))
        for (const auto& entry : entries->entries)
            if (entry.scope && window_matches(entry, window_label))
                if (const auto* scope = command_scope(*entry.scope))
                    scopes.push_back(scope);

    bool allowed = false;
    // The loop does not stop at the first allow, since a later scope may still deny the path. A
    // deny match in any scope ends the check at once.
    for (const auto* scope : scopes) {
        if (any_matches(scope->deny, path, vars))
            return make_error("forbidden path: " + path.string());
        allowed = allowed || any_matches(scope->allow, path, vars);
    }
    if (!allowed)
        return make_error("forbidden path: " + path.string());
    return {};
}

bool opener_allows(std::string_view url)
{
    // Schemes are case-insensitive; compare them in lower case.
    std::string normalized(url);
    // Text without a colon has no scheme and is refused. Only the part before the first colon is
    // lowered, so "MAILTO:Ab" is compared as "mailto:Ab"; the caller's string stays as it was.
    auto colon = normalized.find(':');
    if (colon == std::string::npos)
        return false;
    for (size_t i = 0; i < colon; ++i)
        normalized[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(normalized[i])));
    for (auto pattern : OPENER_GLOBAL.allow)
        if (wildcard_match(pattern, normalized))
            return true;
    return false;
}

}
