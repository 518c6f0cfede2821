/*
 * Compares the embedded page table with the built files on disk, which serve as the reference for
 * keys, bytes and script hashes. Keys are slash-led paths relative to PAGES_DIR, so tests strip
 * the first character to find the matching file. Two kinds of lookup are held apart: get_exact
 * reports a miss, while lookup normalises the request and ends at the index page. The helpers read
 * files, compute hashes and build awkward requests independently of the table.
 */
#include "config/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// ORVALEN_PAGES_DIR has to be defined when compiling and must name the directory whose files were
// embedded, or the table comparisons fail.
const fs::path PAGES_DIR = ORVALEN_PAGES_DIR;

// Binary mode prevents newline translation, which would break byte comparisons on Windows. A file
// that cannot be opened yields an empty string, not an error.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

// Produces a Content-Security-Policy hash source, including its single quotes. The 32-byte digest
// encodes to 44 base64 characters, and EVP_EncodeBlock also writes a terminating NUL, hence the
// 45-byte buffer. Its return value excludes the NUL, so the resize trims it.
std::string sha256_source_expression(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string b64(45, '\0');
    b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, sizeof digest)));
    return "'sha256-" + b64 + "'";
}

// Escapes even characters that need no escaping, so a decoder is tested on a whole path: "r" is
// 0x72 and becomes "%72". The unsigned loop variable keeps bytes above 0x7F from giving a negative
// index.
std::string percent_encode_all(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
    return out;
}

// The smallest script, so table-wide loops stay quick even with the translations.
std::string first_script_key()
{
    // Remains empty if no key ends in .js. The strict comparison keeps the earlier key when sizes
    // tie.
    std::string best;
    for (auto key : config::assets::keys())
        if (key.ends_with(".js") && (best.empty() || config::assets::size_of(key) < config::assets::size_of(best)))
            best = key;
    return best;
}

TEST(Assets, TheTableHoldsExactlyTheBuiltFilesByteForByte)
{
    std::set<std::string> on_disk;
    // generic_string uses forward slashes on every platform, so a nested file becomes a key such
    // as "/backgrounds/bg-song.png". Directories are left out because the table holds files only.
    for (const auto& entry : fs::recursive_directory_iterator(PAGES_DIR))
        if (entry.is_regular_file())
            on_disk.insert("/" + entry.path().lexically_relative(PAGES_DIR).generic_string());
    auto keys = config::assets::keys();
    std::set<std::string> in_table(keys.begin(), keys.end());
    EXPECT_EQ(in_table, on_disk);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    for (auto key : keys) {
        auto asset = config::assets::get_exact(key);
        ASSERT_TRUE(asset) << key;
        // The leading slash must go: joining a path with an absolute one discards the left side,
        // so PAGES_DIR would be lost.
        auto expected = read_file(PAGES_DIR / fs::path(std::string(key.substr(1))));
        EXPECT_EQ(asset->bytes.size(), expected.size()) << key;
        EXPECT_TRUE(asset->bytes == expected) << key << " differs from the built file";
        EXPECT_EQ(config::assets::size_of(key), expected.size()) << key;
        EXPECT_EQ(asset->key, key);
    }
}

TEST(Assets, LookupFallsBackAsPagesExpect)
{
    struct Case {
        std::string request;
        std::string expected_key;
    };
    auto script = first_script_key();
    // An empty key would make substr(1) below throw, so the test stops here first.
    ASSERT_FALSE(script.empty());
    // Requests are percent-decoded, may lack the leading slash or end with an extra one, and may
    // omit ".html": "/remote/" reaches "/remote.html". Whatever still matches nothing gets the
    // index page, including bad escapes and a doubled leading slash, which is not collapsed.
    const Case cases[] = {
        { "", "/index.html" },
        { "/", "/index.html" },
        { "/index.html", "/index.html" },
        { "index.html", "/index.html" },
        { "/index", "/index.html" },
        { "/remote", "/remote.html" },
        { "/remote/", "/remote.html" },
        { "/remote.html", "/remote.html" },
        { "/manifest.json", "/manifest.json" },
        { "/assets", "/index.html" },
        { "/no/such/file.js", "/index.html" },
        { "/no/such/dir/", "/index.html" },
        { "//remote.html", "/index.html" },
        { "/%FF%FE", "/index.html" },
        { "/%", "/index.html" },
        { "%2Fremote.html", "/remote.html" },
        { "/%72%65mote.html", "/remote.html" },
        { "/" + percent_encode_all(script.substr(1)), script },
        { script, script },
        { script + "/", script },
    };
    for (const auto& c : cases) {
        auto asset = config::assets::lookup(c.request);
        EXPECT_EQ(asset.key, c.expected_key) << "request \"" << c.request << "\"";
        EXPECT_EQ(asset.bytes, read_file(PAGES_DIR / c.expected_key.substr(1))) << "request \"" << c.request << "\"";
    }
}

TEST(Assets, ExactLookupNeverFallsBack)
{
    // Near misses that lookup would resolve: an exact key needs its leading slash, its extension
    // and its precise case, with no trailing slash.
    const char* missing[] = { "", "/", "index.html", "/remote", "/no/such.js", "/INDEX.HTML", "/index.html/" };
    for (const char* key : missing)
        EXPECT_FALSE(config::assets::get_exact(key)) << "\"" << key << "\"";
    EXPECT_TRUE(config::assets::get_exact("/remote.html"));
    EXPECT_FALSE(config::assets::size_of("/nope"));
}

TEST(Assets, ContentTypesFollowTheFileNames)
{
    struct Case {
        const char* extension;
        const char* type;
    };
    const Case cases[] = {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".woff2", "font/woff2" },
    };
    for (const auto& c : cases)
        for (auto key : config::assets::keys()) {
            // An extension that no key has checks nothing, so the list can name types absent from
            // the page set.
            if (key.ends_with(c.extension)) {
                EXPECT_EQ(config::assets::get_exact(key)->content_type, c.type) << key;
            }
        }
    EXPECT_EQ(config::assets::lookup("/").content_type, "text/html");
    EXPECT_EQ(config::assets::lookup("/manifest.json").content_type, "application/json");
}

TEST(Assets, ScriptHashesAreThoseOfTheScriptFilesInKeyOrder)
{
    std::vector<std::string> expected;
    for (auto key : config::assets::keys())
        if (key.ends_with(".js"))
            expected.push_back(sha256_source_expression(read_file(PAGES_DIR / std::string(key.substr(1)))));
    auto hashes = config::assets::script_hashes();
    // Hashes are matched to scripts by position, so the counts must agree before the loop indexes
    // both vectors.
    ASSERT_EQ(hashes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(hashes[i], expected[i]) << "script #" << i;
        // The prefix "'sha256-" has 8 characters, the base64 digest 44 and the closing quote 1,
        // which makes 53.
        EXPECT_EQ(hashes[i].size(), 53u);
    }
}

TEST(Assets, ConcurrentLookupsEachGetTheWholeFile)
{
    auto expected = read_file(PAGES_DIR / "index.html");
    auto script = first_script_key();
    auto expected_script = read_file(PAGES_DIR / script.substr(1));
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    // The thread number is captured by value because the loop changes it; the rest is by reference
    // and outlives the threads, which are joined below. Each thread writes only its own slot of
    // good, so no lock is needed. A round adds 1 only if both files match, giving 5 per thread.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                good[t] += config::assets::lookup("/").bytes == expected && config::assets::lookup(script).bytes == expected_script;
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(good[t], 5) << "thread " << t;
}

TEST(Assets, ThePageBuildCarriesThePagesAndBackgrounds)
{
    // Other tests here run with either page set, so the fallback also needs the index, remote and
    // manifest pages.
    if (config::assets::is_fallback_page_set())
        GTEST_SKIP() << "web/ has no package.json yet: the stand-in pages are embedded";
    for (const char* key : { "/index.html", "/remote.html", "/manifest.json", "/favicon.png", "/backgrounds/bg-song.png",
             "/backgrounds/bg-song-body.png", "/backgrounds/bg-bible.png" })
        EXPECT_TRUE(config::assets::get_exact(key)) << key;
    auto png = config::assets::get_exact("/backgrounds/bg-bible.png");
    ASSERT_TRUE(png);
    // The PNG signature, chunk length and chunk type fill the first 16 bytes; width and height
    // follow, ending at byte 24.
    ASSERT_GE(png->bytes.size(), 24u);
    // Reads a big-endian 32-bit number: bytes 00 00 06 00 give 6 << 8, or 1536. Casting through
    // unsigned char first avoids sign extension of bytes above 0x7F.
    auto be32 = [&](size_t at) {
        auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(png->bytes[at + i])); };
        return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    };
    EXPECT_EQ(be32(16), 1536u);
    EXPECT_EQ(be32(20), 1024u);
}

}
