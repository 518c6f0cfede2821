/*
 * Pins down the permission table and the engine that reads it. The table maps a command key to
 * entries naming windows, an origin and sometimes a scope number; authorize answers from key,
 * window and origin, and check_fs_path goes on to weigh a path against allow and deny patterns.
 * path_matches is tested on its own as the pattern language, and opener_allows as a separate rule
 * for addresses. Changing a grant means changing the counts here along with it.
 */
#include "shell/permissions.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using shell::permissions::Origin;

// Folds success and failure into one string, so a case table needs a single expected column and a
// failed check prints the actual error text.
std::string outcome(const VoidResult& result) { return result ? "ok" : result.error(); }

TEST(PermissionTable, HoldsTheResolvedEntries)
{
    auto table = shell::permissions::table();
    EXPECT_EQ(table.size(), 129u);
    std::map<std::string, size_t> per_plugin;
    std::map<std::string, size_t> entries;
    for (const auto& k : table) {
        std::string key(k.key);
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // Skips the 7 characters of "plugin:" and takes what stands before the bar. In
        // "plugin:fs|read_file" the bar is at index 9, so 9 - 7 = 2 characters give "fs". The
        // assertion above makes the fixed offset valid.
        per_plugin[key.substr(7, key.find('|') - 7)]++;
        entries[key] = k.entries.size();
        for (const auto& e : k.entries) {
            EXPECT_EQ(e.context, Origin::Local) << key;
            // Has to be an assertion and not an expectation, because the next three lines index
            // the patterns without a further check.
            ASSERT_EQ(e.window_patterns.size(), 3u) << key;
            EXPECT_EQ(e.window_patterns[0], "main");
            EXPECT_EQ(e.window_patterns[1], "velarim");
            EXPECT_EQ(e.window_patterns[2], "projection");
            EXPECT_TRUE(e.webview_patterns.empty()) << key;
        }
    }
    // These counts add up to the 129 keys checked above, so a command moved from one plugin to
    // another is caught even though the total stays the same.
    const std::map<std::string, size_t> expected_plugins { { "app", 8 }, { "dialog", 3 }, { "event", 4 }, { "fs", 8 },
        { "image", 5 }, { "menu", 22 }, { "opener", 2 }, { "path", 8 }, { "process", 2 }, { "resources", 1 },
        { "tray", 12 }, { "updater", 4 }, { "webview", 6 }, { "window", 44 } };
    EXPECT_EQ(per_plugin, expected_plugins);

    size_t twice = 0, thrice = 0;
    for (const auto& [key, n] : entries) {
        twice += n == 2;
        thrice += n == 3;
    }
    EXPECT_EQ(twice, 35u); // 7 non-window keys (read_file included) and 28 window queries
    EXPECT_EQ(thrice, 2u);
    // Indexing the map with a key it lacks inserts a zero, so a command gone from the table shows
    // up here as a wrong count.
    EXPECT_EQ(entries["plugin:event|emit"], 3u);
    EXPECT_EQ(entries["plugin:event|listen"], 3u);
    EXPECT_EQ(entries["plugin:window|is_visible"], 2u);
    EXPECT_EQ(entries["plugin:window|set_fullscreen"], 1u);

    for (const auto& k : table) {
        for (size_t i = 0; i < k.entries.size(); ++i) {
            // Entries count from 0, so this is the second grant of read_file, the one place where
            // a scope number is expected. A scope on another entry, or its loss here, fails the
            // test.
            bool scoped = k.key == "plugin:fs|read_file" && i == 1;
            EXPECT_EQ(k.entries[i].scope, scoped ? std::optional<int>(1) : std::nullopt) << k.key << " #" << i;
        }
    }
    // A scope number with no scope behind it gives a null pointer, so a result has to be checked
    // before use.
    ASSERT_NE(shell::permissions::command_scope(1), nullptr);
    EXPECT_EQ(shell::permissions::command_scope(2), nullptr);
    EXPECT_EQ(shell::permissions::fs_global_scope().allow.size(), 17u);
    EXPECT_EQ(shell::permissions::fs_global_scope().deny.size(), 9u);
}

// Window labels and keys are compared whole and with case: "Main", "main2" and the empty label are
// refused although "main" is granted. A refusal reads the same whatever its cause, whether unknown
// command, wrong window or remote origin, and quotes the key as given, which is why the empty key
// leaves two blanks in the message.
TEST(PermissionEngine, AuthorizesByKeyWindowAndOrigin)
{
    struct Case {
        const char* key;
        const char* label;
        Origin origin;
        const char* expected;
    };
    const Case cases[] = {
        { "plugin:fs|read_file", "main", Origin::Local, "ok" },
        { "plugin:fs|read_file", "projection", Origin::Local, "ok" },
        { "plugin:fs|read_file", "velarim", Origin::Local, "ok" },
        { "plugin:fs|read_file", "projection", Origin::Remote, "Command plugin:fs|read_file not allowed by ACL" },
        { "plugin:fs|read_file", "other", Origin::Local, "Command plugin:fs|read_file not allowed by ACL" },
        { "plugin:fs|read_file", "", Origin::Local, "Command plugin:fs|read_file not allowed by ACL" },
        { "plugin:fs|read_file", "Main", Origin::Local, "Command plugin:fs|read_file not allowed by ACL" },
        { "plugin:fs|read_file", "main2", Origin::Local, "Command plugin:fs|read_file not allowed by ACL" },
        { "plugin:fs|write_text_file", "main", Origin::Local, "ok" },
        { "plugin:fs|write_text_file", "main", Origin::Remote, "Command plugin:fs|write_text_file not allowed by ACL" },
        { "plugin:window|set_fullscreen", "projection", Origin::Local, "ok" },
        { "plugin:webview|create_webview_window", "main", Origin::Local, "ok" },
        { "plugin:event|emit", "velarim", Origin::Local, "ok" },
        { "plugin:opener|open_url", "main", Origin::Local, "ok" },
        { "plugin:process|restart", "main", Origin::Local, "ok" },
        { "plugin:updater|download_and_install", "main", Origin::Local, "ok" },
        { "plugin:app|version", "projection", Origin::Local, "ok" },
        { "plugin:path|resolve_directory", "main", Origin::Local, "ok" },
        // Commands the table does not grant are refused like unknown ones.
        { "plugin:window|set_decorations", "main", Origin::Local, "Command plugin:window|set_decorations not allowed by ACL" },
        { "plugin:window|set_min_size", "main", Origin::Local, "Command plugin:window|set_min_size not allowed by ACL" },
        { "plugin:fs|remove", "main", Origin::Local, "Command plugin:fs|remove not allowed by ACL" },
        { "plugin:shell|execute", "main", Origin::Local, "Command plugin:shell|execute not allowed by ACL" },
        { "plugin:fs|READ_FILE", "main", Origin::Local, "Command plugin:fs|READ_FILE not allowed by ACL" },
        { "fs|read_file", "main", Origin::Local, "Command fs|read_file not allowed by ACL" },
        { "", "main", Origin::Local, "Command  not allowed by ACL" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(shell::permissions::authorize(c.key, c.label, c.origin)), c.expected)
            << c.key << " from " << c.label << (c.origin == Origin::Local ? " (local)" : " (remote)");

    // "velarim" has exactly the rights of "main".
    for (const auto& k : shell::permissions::table())
        EXPECT_EQ(outcome(shell::permissions::authorize(k.key, "velarim", Origin::Local)),
            outcome(shell::permissions::authorize(k.key, "main", Origin::Local)))
            << k.key;
}

// The two AppPaths differ in localdata alone. The initialiser of split_paths reads home_dir and
// elsewhere while the fixture is being built, so both must stay declared above it.
struct FsFixture : ::testing::Test {
    test::TempDir home_dir;
    test::TempDir elsewhere; // a local data directory outside the home, as a desktop may set it
    shell::AppPaths paths = shell::AppPaths::from_home(home_dir.path());
    shell::AppPaths split_paths = [this] {
        auto p = shell::AppPaths::from_home(home_dir.path());
        p.localdata = elsewhere.path();
        return p;
    }();
};

// A deny pattern beats an allow pattern that covers the same path: the home is readable at any
// depth, yet localstorage and what lies below it are not. Names are compared whole, so cookies is
// denied and cookiesX is allowed. The path is judged as spelled: a "." or ".." component is
// refused, even in h / "./foto.png", which would stay inside the home. h / "foto.png" passes
// though the test never creates it, so a file need not exist.
TEST_F(FsFixture, PathChecksApplyAllowAndDenyWithDenyWinning)
{
    const fs::path h = paths.home;
    const fs::path ald = paths.applocaldata;
    const fs::path out = elsewhere.path();
    struct Case {
        const char* key;
        const char* label;
        fs::path path;
        // Needed because with the usual layout a home-wide grant would hide the effect of the
        // scoped one; outside the home, only the scoped grant can let the path through.
        bool split; // use a local data directory outside the home
        bool allowed;
    };
    const Case cases[] = {
        { "plugin:fs|read_file", "main", h / "foto.png", false, true },
        { "plugin:fs|read_file", "main", h, false, true },
        { "plugin:fs|read_file", "projection", h / ".orvalen/images/a.jpg", false, true },
        { "plugin:fs|read_file", "main", h / "a/b/c/d.txt", false, true },
        { "plugin:fs|read_file", "main", "/etc/passwd", false, false },
        { "plugin:fs|read_file", "main", "/", false, false },
        { "plugin:fs|read_file", "main", h.parent_path(), false, false },
        { "plugin:fs|read_file", "main", h / "../etc/passwd", false, false },
        { "plugin:fs|read_file", "main", h / "./foto.png", false, false },
        { "plugin:fs|read_file", "main", "relative/foto.png", false, false },
        { "plugin:fs|read_file", "main", paths.appconfig / "x.json", false, true },
        { "plugin:fs|read_file", "main", paths.appcache, false, true },
        { "plugin:fs|read_file", "main", paths.applog / "app.log", false, true },
        { "plugin:fs|read_file", "main", ald / "notes.txt", false, true },
        { "plugin:fs|read_file", "main", ald / "localstorage", false, false }, // "**" also matches no component
        { "plugin:fs|read_file", "main", ald / "localstorage/file__0.localstorage", false, false },
        { "plugin:fs|read_file", "main", ald / "localstorage/deep/er", false, false },
        { "plugin:fs|read_file", "main", ald / "cookies", false, false },
        { "plugin:fs|read_file", "main", ald / "hsts-storage.sqlite", false, false },
        { "plugin:fs|read_file", "main", ald / "WebKitCache/Version 16/x", false, false },
        { "plugin:fs|read_file", "main", ald / "storage/x", false, false },
        { "plugin:fs|read_file", "main", ald / "databases/indexeddb/x", false, false },
        { "plugin:fs|read_file", "main", ald / "cookiesX", false, true },
        { "plugin:fs|write_text_file", "main", ald / "localstorage/x", false, false },
        { "plugin:fs|write_text_file", "main", h / "x.txt", false, true },
        // The read_file grant with scope 1 adds the local data directory's "orvalen"
        // folder, even where that directory lies outside the home.
        { "plugin:fs|read_file", "main", out / "orvalen/bg/a.png", true, true },
        { "plugin:fs|read_file", "projection", out / "orvalen/bg/a.png", true, true },
        { "plugin:fs|read_file", "main", out / "other/a.png", true, false },
        { "plugin:fs|write_text_file", "main", out / "orvalen/bg/a.png", true, false },
        { "plugin:fs|read_file", "elsewhere", out / "orvalen/bg/a.png", true, false },
    };
    for (const auto& c : cases) {
        // The scope belongs to a grant, so out / "orvalen/bg/a.png" opens for read_file and stays
        // closed for write_text_file. A window without a grant, as in the last row, gets the
        // "forbidden path" text here and not the ACL message that authorize gives.
        auto result = shell::permissions::check_fs_path(c.key, c.label, c.path, c.split ? split_paths : paths);
        EXPECT_EQ(outcome(result), c.allowed ? "ok" : "forbidden path: " + c.path.string())
            << c.key << " from " << c.label << " on " << c.path;
    }
}

TEST_F(FsFixture, VariableValuesAreLiteralAndGlobsStayWithinOneComponent)
{
    test::TempDir base;
    // If the variable's value were pasted into the pattern before parsing, this home would act as
    // a glob and aXXb would match as well. The last two rows rule that out.
    auto odd = shell::AppPaths::from_home(base.path() / "a*b");
    struct Case {
        const char* pattern;
        fs::path path;
        // A pointer, so that a row can choose between the ordinary home and the one with a star in
        // its name.
        const shell::AppPaths* vars;
        bool matches;
    };
    const fs::path h = paths.home;
    const Case cases[] = {
        { "$HOME", h, &paths, true },
        { "$HOME/**", h, &paths, true },
        { "$HOME/**", h / "x/y/z", &paths, true },
        { "$HOME/*.png", h / "a.png", &paths, true },
        { "$HOME/*.png", h / "dir/a.png", &paths, false },
        { "$HOME/*/a.png", h / "dir/a.png", &paths, true },
        { "$HOME/a*", h / "abc", &paths, true },
        { "$HOME/a*", h / "xabc", &paths, false },
        { "$HOME/**/a.png", h / "a.png", &paths, true },
        { "$HOME/**/a.png", h / "x/y/a.png", &paths, true },
        { "$HOME/**/a.png", h / "x/y/b.png", &paths, false },
        { "$HOME/.orvalen/**", h / ".orvalenX/a", &paths, false },
        { "$HOME/**", h.string() + "x/a", &paths, false },
        { "$NOPE/**", h / "a", &paths, false },
        { "/etc/**", "/etc/passwd", &paths, true },
        { "etc/**", "/etc/passwd", &paths, false },
        // A "*" inside the home's own name is a plain character, not a glob.
        { "$HOME/**", base.path() / "a*b/file", &odd, true },
        { "$HOME/**", base.path() / "aXXb/file", &odd, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::permissions::path_matches(c.pattern, c.path, *c.vars), c.matches) << c.pattern << " vs " << c.path;
}

// The scheme is compared without regard to case, and web addresses need both slashes after the
// colon, so https:/example.invalid is refused. mailto and tel need just the colon. What has no
// scheme, or one outside these four, is refused, which keeps local files and script addresses from
// being handed to the desktop.
TEST(Opener, OpensOnlyMailPhoneAndWebAddresses)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://orvalen.invalid/guia/", true },
        { "http://example.invalid/a?b=c#d", true },
        { "HTTPS://example.invalid/", true },
        { "mailto:ana@example.invalid", true },
        { "tel:+5511999999999", true },
        { "file:///etc/passwd", false },
        { "file:/home/ana/.orvalen/x", false },
        { "javascript:alert(1)", false },
        { "ftp://example.invalid/", false },
        { "https:/example.invalid", false },
        { "orvalen://app/index.html", false },
        { "", false },
        { "example.invalid", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::permissions::opener_allows(c.url), c.allowed) << c.url;
}

}
