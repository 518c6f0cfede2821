#pragma once

#include "shell/app_paths.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The permission table of the shell's built-in commands ("plugin:<plugin>|<cmd>")
// and the engine that applies it. The program's own commands are not in it.
// The table is constant data; every function is pure and callable from any thread.
namespace shell::permissions {

// Where the calling page comes from: the program's own app scheme, or anything else.
enum class Origin {
    Local,
    Remote,
};

// One allowed-command entry. Every entry of this program is local-only and for
// the windows "main", "velarim" and "projection"; only the second entry of
// "plugin:fs|read_file" carries a scope (scope 1).
struct Entry {
    Origin context;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    std::optional<int> scope;
};

struct KeyEntries {
    std::string_view key;
    std::span<const Entry> entries;
};

// A scope: allow and deny glob patterns over paths (fs) or URLs (opener).
struct Scope {
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

// The whole table, sorted by key (129 keys).
std::span<const KeyEntries> table();
// A command scope by number (only 1 exists); nothing for an unknown number.
const Scope* command_scope(int number);
const Scope& fs_global_scope();
const Scope& opener_global_scope();

// May a page of `window_label`, loaded from `origin`, call the built-in `key`?
// Refusal text: "Command <key> not allowed by ACL" (it names the whole key, e.g.
// "Command plugin:fs|write_text_file not allowed by ACL").
[[nodiscard]] VoidResult authorize(std::string_view key, std::string_view window_label, Origin origin);

// The file-system scope check of the fs command `key` called from `window_label`
// (a local page; call authorize first). `path` must be absolute and already
// canonical (symbolic links resolved); `vars` supplies the path variables and
// should itself be canonical (AppPaths::canonical). Allowed when the path matches
// an allow pattern of the fs global scope or of a matching entry's command scope,
// and no deny pattern of either: deny wins. Refusal: "forbidden path: <path>".
[[nodiscard]] VoidResult check_fs_path(std::string_view key, std::string_view window_label,
    const std::filesystem::path& path, const AppPaths& vars);

// May the opener hand `url` to the desktop? Only mailto:, tel:, http:// and https://.
bool opener_allows(std::string_view url);

// The glob rules of the table, exposed for the local-file scope: `pattern` may
// start with a "$VARIABLE" component; "**" matches any number of components
// (none included), "*" any text within one component. Variable values match
// literally. A path with "." or ".." components never matches.
bool path_matches(std::string_view pattern, const std::filesystem::path& path, const AppPaths& vars);

}
