/*
 * Checks how a background named in a slide snapshot turns into an address that can be served, and
 * which files may stand behind it. The snapshot goes through rewrite, which puts a built-in
 * address, a file address ending in an id, or null in place of the background; file maps that id
 * back to its path, and read_image applies the limits itself when given a path. The rest covers
 * the asset allow-list built from a manifest and the parsing of request pieces.
 */
#include "remote/assets.hpp"
#include "remote/backgrounds.hpp"
#include "remote/routes.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>

namespace {

using remote::Backgrounds;
using remote::protocol::Json;

void write_file(const std::filesystem::path& path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

Json snapshot_with(Json background)
{
    return Json { { "slide", { { "background", std::move(background) }, { "text", "Amém" } } }, { "v", 1 } };
}

// Returns the JSON text of the new background, so an address comes back with its quotes and a
// refusal as the bare word null. The tests compare against both forms and cut ids out by position.
std::string rewritten(Backgrounds& backgrounds, Json background)
{
    auto snapshot = snapshot_with(std::move(background));
    backgrounds.rewrite(snapshot);
    return snapshot["slide"]["background"].dump();
}

TEST(RemoteBackgrounds, RewritesBuiltInNamesExactly)
{
    test::TempDir data;
    Backgrounds backgrounds(data.path());
    EXPECT_EQ(rewritten(backgrounds, "/backgrounds/bg-bible.png"), R"("/bg/builtin/bg-bible.png")");
    // The name has to match in full and in case: a bare directory, another extension, capitals, an
    // unknown name and a path climbing out are all turned to null.
    for (const char* other : { "/backgrounds/", "/backgrounds/bg-song.jpg", "/backgrounds/BG-SONG.PNG",
             "/backgrounds/x.png", "/backgrounds/../etc/passwd" })
        EXPECT_EQ(rewritten(backgrounds, other), "null") << other;
    for (Json value : { Json(nullptr), Json(5), Json("") })
        EXPECT_EQ(rewritten(backgrounds, value), "null");

    // Without a background to replace, rewrite must add nothing: a missing or null slide, a slide
    // with text alone and a snapshot that is an array all come out as they went in.
    for (const char* text : { R"({"a":1})", R"({"slide":null})", R"({"slide":{"text":"x"}})", "[1]" }) {
        auto snapshot = Json::parse(text);
        backgrounds.rewrite(snapshot);
        EXPECT_EQ(snapshot.dump(), Json::parse(text).dump()) << "left untouched: " << text;
    }
}

TEST(RemoteBackgrounds, ServesImageFilesOfTheDataDirectoryUpToTheLimit)
{
    test::TempDir data;
    test::TempDir outside;
    Backgrounds backgrounds(data.path());
    auto png = data / "fundo.PNG";
    write_file(png, 100);
    auto address = rewritten(backgrounds, png.string());
    EXPECT_TRUE(std::regex_match(address, std::regex(R"("/bg/file/[0-9a-f]{16}")"))) << address;
    EXPECT_EQ(rewritten(backgrounds, png.string()), address) << "the same file keeps its address";
    // The dumped text opens with a quote and the nine characters of /bg/file/, so the id fills
    // positions 10 to 25.
    auto id = address.substr(10, 16);
    EXPECT_EQ(backgrounds.file(id), png);
    std::string upper = id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(backgrounds.file(upper));
    EXPECT_NE(rewritten(backgrounds, (data.path().string() + "//fundo.PNG")), address) << "another path text";

    // UTIME_OMIT leaves the access time alone, and the second entry sets the modification time to
    // 1,000,000 seconds after the epoch. Content, size and path stay the same, so the modification
    // time alone must change the address.
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 1000000, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, png.c_str(), times, 0), 0);
    EXPECT_NE(rewritten(backgrounds, png.string()), address) << "a touched file gets a new address";

    write_file(data / "exact.jpg", remote::BACKGROUND_SIZE_LIMIT);
    write_file(data / "big.jpg", remote::BACKGROUND_SIZE_LIMIT + 1);
    write_file(data / "image.bmp", 10);
    write_file(data / "noext", 10);
    std::filesystem::create_directory(data / "dir.png");
    write_file(outside / "foreign.png", 10);
    // The link sits inside the data directory but leads out of it, so judging by the path text
    // alone would let it through.
    std::filesystem::create_symlink(outside / "foreign.png", data / "link.png");
    ASSERT_EQ(mkfifo((data / "fifo.png").c_str(), 0600), 0);

    EXPECT_NE(rewritten(backgrounds, (data / "exact.jpg").string()), "null");
    // Each path fails for its own reason, from size and type to location; the last two are a
    // relative name and a URL, neither of them an absolute path into the data directory.
    const std::string refused[] = {
        (data / "big.jpg").string(),
        (data / "image.bmp").string(),
        (data / "noext").string(),
        (data / "dir.png").string(),
        (data / "missing.png").string(),
        (outside / "foreign.png").string(),
        (data / "link.png").string(),
        (data / "fifo.png").string(),
        "fundo.png",
        "file:///tmp/x.png",
    };
    for (const auto& path : refused)
        EXPECT_EQ(rewritten(backgrounds, path), "null") << path;
}

TEST(RemoteBackgrounds, ForgetsTheOldestBeyondCapacity)
{
    test::TempDir data;
    Backgrounds backgrounds(data.path());
    std::vector<std::string> ids;
    // One file more than the capacity, each with its own path and so its own entry; the last one
    // pushes out the first, and the ids after it must all still resolve.
    for (size_t i = 0; i < Backgrounds::CAPACITY + 1; ++i) {
        auto path = data / ("bg" + std::to_string(i) + ".png");
        write_file(path, 10);
        ids.push_back(rewritten(backgrounds, path.string()).substr(10, 16));
    }
    EXPECT_FALSE(backgrounds.file(ids.front()));
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_TRUE(backgrounds.file(ids[i])) << i;
}

// read_image gets the path directly, without rewrite, so it has to refuse on its own whatever may
// have changed since an address was given out, such as a file swapped for a link.
TEST(RemoteBackgrounds, ReadsOnlyRegularFilesInsideTheDataDirectory)
{
    test::TempDir data;
    test::TempDir outside;
    write_file(data / "ok.png", 10);
    write_file(data / "exact.png", remote::BACKGROUND_SIZE_LIMIT);
    write_file(data / "big.png", remote::BACKGROUND_SIZE_LIMIT + 1);
    write_file(outside / "secret.png", 10);
    std::filesystem::create_symlink(outside / "secret.png", data / "swapped.png");
    ASSERT_EQ(mkfifo((data / "fifo.png").c_str(), 0600), 0);

    EXPECT_EQ(remote::read_image(data / "ok.png", data.path())->size(), 10u);
    EXPECT_EQ(remote::read_image(data / "exact.png", data.path())->size(), remote::BACKGROUND_SIZE_LIMIT);
    EXPECT_FALSE(remote::read_image(data / "big.png", data.path()));
    EXPECT_FALSE(remote::read_image(data / "swapped.png", data.path())) << "a link out of the data directory";
    EXPECT_FALSE(remote::read_image(data / "fifo.png", data.path())) << "a FIFO neither blocks nor serves";
    EXPECT_FALSE(remote::read_image(data.path(), data.path()));
    EXPECT_FALSE(remote::read_image(data / "gone.png", data.path()));
}

TEST(RemoteBackgrounds, ImageTypes)
{
    std::map<std::string, std::string> expected { { "png", "image/png" }, { "JPG", "image/jpeg" },
        { "jpeg", "image/jpeg" }, { "WebP", "image/webp" }, { "gif", "image/gif" } };
    for (const auto& [extension, type] : expected)
        EXPECT_EQ(remote::image_type(extension), type) << extension;
    for (const char* other : { "bmp", "svg", "", "png " })
        EXPECT_FALSE(remote::image_type(other)) << other;
}

// An asset source held in a map from path to content, so a test can add or replace a manifest
// between calls. std::less<> lets find take the string_view without building a string first.
class MapAssets final : public remote::AssetSource {
public:
    std::map<std::string, std::string, std::less<>> files;
    std::optional<std::string> get(std::string_view path) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    }
};

TEST(RemoteAssets, AllowListFollowsTheManifestEntry)
{
    MapAssets assets;
    assets.files["manifest.json"] = R"({
      "remote.html": {"file": "assets/remote-A.js", "css": ["assets/remote-B.css", 5],
                      "assets": ["assets/inter-C.woff2", {"x":1}], "imports": ["_Shared.js", "_Cycle.js"],
                      "dynamicImports": ["_Lazy.js"]},
      "_Shared.js": {"file": "assets/Shared-D.js", "imports": ["_Cycle.js", "_Bible.js"]},
      "_Cycle.js": {"file": "assets/Cycle-E.js", "imports": ["_Shared.js"]},
      "_Bible.js": {"file": "assets/pt_arc-F.js"},
      "_Lazy.js": {"file": "assets/Lazy-G.js"},
      "index.html": {"file": "assets/main-H.js"},
      "_Other.js": {"file": "assets/opt_x.js"}
    })";
    auto list = remote::build_allowlist(assets);
    // The walk starts at remote.html and follows imports: _Shared.js and _Cycle.js import each
    // other, so visited entries must not be entered again. Left out are the lazy import, the pt_
    // file even though _Shared.js imports it, the entries nothing reaches, and list items that are
    // not strings. The page itself is added although no entry lists it as a file.
    std::set<std::string, std::less<>> expected { "assets/remote-A.js", "assets/remote-B.css", "assets/inter-C.woff2",
        "assets/Shared-D.js", "assets/Cycle-E.js", "remote.html" };
    EXPECT_EQ(list, expected);

    assets.files[".vite/manifest.json"] = "not json";
    EXPECT_EQ(remote::build_allowlist(assets), expected) << "a broken build-tool manifest falls back";
    assets.files[".vite/manifest.json"] = R"({"remote.html": {"file": "assets/opt_pt_x.js"}})";
    EXPECT_EQ(remote::build_allowlist(assets), (std::set<std::string, std::less<>> { "assets/opt_pt_x.js", "remote.html" }))
        << "the build tool's own manifest is preferred; pt_ only counts at the start of the last component";
    MapAssets empty;
    EXPECT_EQ(remote::build_allowlist(empty), (std::set<std::string, std::less<>> { "remote.html" }));

    EXPECT_EQ(remote::allowed_asset("remote-A.js", expected), "assets/remote-A.js");
    for (const char* refused : { "../remote.html", "a\\b.js", "/remote-A.js", "main-H.js", "pt_arc-F.js" })
        EXPECT_FALSE(remote::allowed_asset(refused, expected)) << refused;
}

TEST(RemoteRoutes, ContentTypesAndRequestPieces)
{
    EXPECT_EQ(remote::content_type("assets/a.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(remote::content_type("assets/a.JS"), "application/octet-stream");
    EXPECT_EQ(remote::content_type("assets/font.woff2"), "font/woff2");
    EXPECT_EQ(remote::content_type("manifest.webmanifest"), "application/json");
    EXPECT_EQ(remote::content_type("noext"), "application/octet-stream");

    using remote::routes::percent_decode;
    EXPECT_EQ(percent_decode("a%2e%2E/b"), "a../b");
    // A percent sign without two digits after it stays as it is, while bytes that decode to
    // invalid UTF-8, such as a lone FF, give no result.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%C3%A9"), "é");
    EXPECT_FALSE(percent_decode("%FF"));

    using remote::routes::query_token;
    EXPECT_EQ(query_token("t=abc"), "abc");
    EXPECT_EQ(query_token("x=1&t=abc&t=def"), "abc");
    // An empty t is a token of its own, different from having none.
    EXPECT_EQ(query_token("t="), "");
    EXPECT_FALSE(query_token("x=1"));
    EXPECT_FALSE(query_token(""));
}

TEST(RemoteRoutes, UpgradeRefusals)
{
    using remote::routes::Method;
    struct Row {
        const char* name;
        remote::routes::UpgradeRequest request;
        unsigned status; // 0: a valid upgrade
    };
    std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==";
    // A wrong method gives 405 even with good headers, a wrong WebSocket version 426, and the
    // other refusals here 400. The second row shows that upgrade may stand among other tokens and
    // in another case.
    const Row rows[] = {
        { "valid", { Method::Get, 11, "Upgrade", "websocket", key, "13" }, 0 },
        { "token list", { Method::Get, 11, "keep-alive, upgrade", "WebSocket", key, "13" }, 0 },
        { "post", { Method::Other, 11, "Upgrade", "websocket", key, "13" }, 405 },
        { "head", { Method::Head, 11, "Upgrade", "websocket", key, "13" }, 405 },
        { "plain get", { Method::Get, 11, "keep-alive", "", std::nullopt, "" }, 400 },
        { "no key", { Method::Get, 11, "Upgrade", "websocket", std::nullopt, "13" }, 400 },
        { "http/1.0", { Method::Get, 10, "Upgrade", "websocket", key, "13" }, 400 },
        { "version 8", { Method::Get, 11, "Upgrade", "websocket", key, "8" }, 426 },
    };
    for (const auto& row : rows) {
        auto refusal = remote::routes::upgrade_refusal(row.request);
        EXPECT_EQ(refusal ? refusal->status : 0u, row.status) << row.name;
    }
}

}
