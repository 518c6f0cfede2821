/*
 * Checks which files the scheme handler and the page read command give out, and how the bytes
 * arrive. A fixture builds a throwaway home with real files, symlinks and a FIFO, because the
 * verdicts depend on what a path resolves to on disk. Scheme requests carry a percent-encoded path
 * through handle and come back as a Response whose bytes sit either in an open stream or in a
 * short body. read_file_for_page takes a plain path with a window label and an origin instead, and
 * answers with bytes or an error text.
 */
#include "shell/file_scheme.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using shell::permissions::Origin;

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed before the function returns and the whole file can be
// read straight away.
void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Takes a mutable reference because reading uses up the stream: a second call on the same response
// would find nothing left. A read error becomes text, so the caller's comparison fails and prints
// the reason.
std::string body_of(shell::file_scheme::Response& response)
{
    if (!response.file)
        return response.body;
    auto bytes = response.file->read_all();
    return bytes ? *bytes : "<read failed: " + bytes.error() + ">";
}

// Members are initialised in declaration order, so home has to stay above paths and data, which
// are computed from it.
struct FileSchemeFixture : ::testing::Test {
    test::TempDir home;
    test::TempDir outside_home;
    shell::AppPaths paths = shell::AppPaths::from_home(home.path());
    fs::path data = home / ".orvalen";
    std::string audio; // 2000 bytes, each position distinguishable

    void SetUp() override
    {
        // 7 and 26 share no factor, so a run of 26 bytes holds each letter once, and i / 26 shifts
        // the next run by one. Byte 0 is 'a', byte 1 is 'h' and byte 26 is 'b' (183 % 26 = 1), so
        // a slice taken one byte off does not compare equal.
        for (int i = 0; i < 2000; ++i)
            audio += static_cast<char>('a' + (i * 7 + i / 26) % 26);
        write_file(data / "audio_cache/hino 1.mp3", audio);
        write_file(data / "backgrounds/céu azul.png", "\x89PNG\r\n\x1A\nrest-of-png");
        // The name gives no hint and the first bytes are a JPEG signature, so the image/jpeg
        // expected later has to come from the content.
        write_file(data / "backgrounds/no-extension", "\xFF\xD8\xFF\xE0jpeg-bytes");
        write_file(data / "empty.txt", "");
        write_file(home / "Imagens/foto.png", "\x89PNG\r\n\x1A\nprivate");
        write_file(paths.localdata / "orvalen/shared.png", "\x89PNG\r\n\x1A\nlocaldata");
        write_file(outside_home / "secret.txt", "secret");
        // The links follow the writes because those create the folder the links live in. The first
        // two lead out of the data folder, to a file and to a directory, and must be refused; the
        // third leads back in and must be served.
        fs::create_symlink(outside_home / "secret.txt", data / "escape.txt");
        fs::create_symlink(home / "Imagens", data / "linked-dir");
        fs::create_symlink(data / "backgrounds/céu azul.png", data / "alias.png");
        // A FIFO named like an image must be refused without waiting for a writer.
        ::mkfifo((data / "backgrounds/fila.png").c_str(), 0600);
    }

    shell::file_scheme::Response get(const fs::path& path, std::optional<std::string_view> range = std::nullopt)
    {
        return shell::file_scheme::handle(shell::file_scheme::encode_path(path), range, paths);
    }
};

// Scope outranks existence: a path outside gets 403 even when nothing is there, as with
// .orvalenX/a.png, while 404 is kept for paths inside that are missing, a directory or a FIFO.
// Paths that do not decode, such as %ZZ or one with a NUL, are refused with 403 too.
TEST_F(FileSchemeFixture, ServesFilesInsideTheScopeAndRefusesTheRest)
{
    struct Case {
        const char* name;
        // Holds the encoded form, since some rows need spellings that encode_path does not
        // produce, such as %2E%2E or %ZZ.
        std::string uri_path;
        int status;
        std::string body;
        std::string content_type;
    };
    auto enc = [](const fs::path& p) { return shell::file_scheme::encode_path(p); };
    const Case cases[] = {
        { "file with blank and accent", enc(data / "backgrounds/céu azul.png"), 200, "\x89PNG\r\n\x1A\nrest-of-png", "image/png" },
        { "audio", enc(data / "audio_cache/hino 1.mp3"), 200, audio, "audio/mpeg" },
        { "sniffed type", enc(data / "backgrounds/no-extension"), 200, "\xFF\xD8\xFF\xE0jpeg-bytes", "image/jpeg" },
        { "empty file", enc(data / "empty.txt"), 200, "", "text/plain" },
        { "local data orvalen folder", enc(paths.localdata / "orvalen/shared.png"), 200, "\x89PNG\r\n\x1A\nlocaldata", "image/png" },
        { "symlink staying inside", enc(data / "alias.png"), 200, "\x89PNG\r\n\x1A\nrest-of-png", "image/png" },
        { "home outside the data dir", enc(home / "Imagens/foto.png"), 403, "", "" },
        { "system file", "/etc/hostname", 403, "", "" },
        { "dot-dot out of the data dir", enc(data) + "/../Imagens/foto.png", 403, "", "" },
        { "encoded dot-dot", enc(data) + "/%2E%2E/Imagens/foto.png", 403, "", "" },
        { "encoded slash and dot-dot", enc(data) + "%2F..%2FImagens%2Ffoto.png", 403, "", "" },
        { "symlink to a file outside", enc(data / "escape.txt"), 403, "", "" },
        { "symlinked folder outside", enc(data / "linked-dir/foto.png"), 403, "", "" },
        { "the data dir's sibling", enc(home / ".orvalenX/a.png"), 403, "", "" },
        { "missing inside", enc(data / "backgrounds/nada.png"), 404, "", "" },
        { "missing folder inside", enc(data / "nope/nada.png"), 404, "", "" },
        { "directory inside", enc(data / "backgrounds"), 404, "", "" },
        { "fifo inside", enc(data / "backgrounds/fila.png"), 404, "", "" },
        { "dot-dot staying inside", enc(data) + "/audio_cache/../backgrounds/no-extension", 200, "\xFF\xD8\xFF\xE0jpeg-bytes", "image/jpeg" },
        { "relative", "etc/hostname", 403, "", "" },
        { "bad escape", enc(data) + "/%ZZ", 403, "", "" },
        { "NUL byte", enc(data / "empty.txt") + "%00.png", 403, "", "" },
    };
    for (const auto& c : cases) {
        auto response = shell::file_scheme::handle(c.uri_path, std::nullopt, paths);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*") << c.name;
        EXPECT_EQ(response.header("Content-Type"), response.content_type) << c.name;
        if (c.status == 200) {
            ASSERT_TRUE(response.file) << c.name;
            EXPECT_EQ(response.content_type, c.content_type) << c.name;
            EXPECT_EQ(response.header("Accept-Ranges"), "bytes") << c.name;
            EXPECT_EQ(response.header("Content-Length"), std::to_string(c.body.size())) << c.name;
            EXPECT_EQ(body_of(response), c.body) << c.name;
        } else {
            EXPECT_FALSE(response.file) << c.name;
            EXPECT_FALSE(response.body.empty()) << c.name;
            EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size())) << c.name;
        }
    }
}

// A start inside the file gives 206 with the end cut to the last byte, so 1990-9999 yields
// 1990-1999, 10 bytes. A start at or past the size, or a suffix of zero, gives 416. Text that does
// not parse, or an end before its start, counts as no range and gives 200. A suffix counts from
// the end: -500 starts at 2000 - 500 = 1500, and -5000 is cut to the whole file, still as 206. Of
// several ranges the first alone is served.
TEST_F(FileSchemeFixture, ByteRangesAnswerPartialContent)
{
    const auto size = std::to_string(audio.size());
    struct Case {
        const char* range;
        int status;
        size_t start; // of the served bytes (206)
        size_t length;
        std::string content_range;
    };
    const Case cases[] = {
        { "bytes=0-99", 206, 0, 100, "bytes 0-99/" + size },
        { "bytes=100-", 206, 100, 1900, "bytes 100-1999/" + size },
        { "bytes=-500", 206, 1500, 500, "bytes 1500-1999/" + size },
        { "bytes=-5000", 206, 0, 2000, "bytes 0-1999/" + size },
        { "bytes=1999-1999", 206, 1999, 1, "bytes 1999-1999/" + size },
        { "bytes=1990-9999", 206, 1990, 10, "bytes 1990-1999/" + size },
        { "bytes=0-", 206, 0, 2000, "bytes 0-1999/" + size },
        { "  bytes=10-19 ", 206, 10, 10, "bytes 10-19/" + size },
        { "Bytes=10-19", 206, 10, 10, "bytes 10-19/" + size },
        { "bytes=10-19, 50-59", 206, 10, 10, "bytes 10-19/" + size },
        { "bytes=2000-", 416, 0, 0, "bytes */" + size },
        { "bytes=5000-6000", 416, 0, 0, "bytes */" + size },
        { "bytes=-0", 416, 0, 0, "bytes */" + size },
        // Malformed ranges are ignored: the whole file.
        { "bytes=20-10", 200, 0, 2000, "" },
        { "bytes=abc", 200, 0, 2000, "" },
        { "bytes=", 200, 0, 2000, "" },
        { "items=0-10", 200, 0, 2000, "" },
        { "bytes=1-2-3", 200, 0, 2000, "" },
        { "bytes = 10-19", 200, 0, 2000, "" },
        { "", 200, 0, 2000, "" },
    };
    for (const auto& c : cases) {
        // The range is passed as a present value in each row, so the "" row tests an empty header,
        // not a missing one.
        auto response = get(data / "audio_cache/hino 1.mp3", c.range);
        EXPECT_EQ(response.status, c.status) << c.range;
        EXPECT_EQ(response.header("Content-Range"), c.content_range) << c.range;
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*") << c.range;
        if (c.status == 416) {
            EXPECT_FALSE(response.file) << c.range;
            continue;
        }
        EXPECT_EQ(response.header("Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_EQ(body_of(response), audio.substr(c.start, c.length)) << c.range;
    }

    // A file of 0 bytes has no valid start position, so even bytes=0- cannot be met.
    auto empty = get(data / "empty.txt", "bytes=0-");
    EXPECT_EQ(empty.status, 416);
    EXPECT_EQ(empty.header("Content-Range"), "bytes */0");
}

TEST_F(FileSchemeFixture, StreamsInChunks)
{
    auto response = get(data / "audio_cache/hino 1.mp3", "bytes=3-1002");
    ASSERT_EQ(response.status, 206);
    ASSERT_TRUE(response.file);
    std::string collected;
    // Seven does not divide the 1000 requested bytes: 142 full reads leave 6, so the loop can also
    // meet a read shorter than the buffer. The stream must stop after byte 1002 although the file
    // goes on to 1999.
    char chunk[7];
    for (;;) {
        auto got = response.file->read(chunk);
        ASSERT_TRUE(got) << got.error();
        if (*got == 0)
            break;
        EXPECT_LE(*got, sizeof chunk);
        collected.append(chunk, *got);
    }
    EXPECT_EQ(collected, audio.substr(3, 1000));
    EXPECT_EQ(response.file->remaining(), 0u);

    // A moved stream keeps its place and the source is emptied.
    auto again = get(data / "audio_cache/hino 1.mp3", "bytes=0-9");
    // The holder still contains the moved-from stream, so remaining can be asked of it; zero there
    // means that the two objects cannot both deliver the same range.
    auto moved = std::move(*again.file);
    EXPECT_EQ(again.file->remaining(), 0u);
    EXPECT_EQ(moved.read_all().value(), audio.substr(0, 10));
}

// Decoding must undo encoding exactly. Non-ASCII letters travel as their UTF-8 bytes, é as %C3%A9,
// and a literal % as %25, since 100%.png would otherwise read as a broken escape. Relative, empty,
// cut-off and NUL-bearing inputs decode to nothing.
TEST_F(FileSchemeFixture, PathsRoundTripThroughTheUrlEncoding)
{
    struct Case {
        fs::path path;
        std::string encoded;
    };
    const Case cases[] = {
        { "/home/ana/.orvalen/a b.png", "/home/ana/.orvalen/a%20b.png" },
        { "/home/ana/céu#1?.png", "/home/ana/c%C3%A9u%231%3F.png" },
        { "/x/(a)!~*'-_.png", "/x/(a)!~*'-_.png" },
        { "/x/100%.png", "/x/100%25.png" },
        { "/", "/" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::file_scheme::encode_path(c.path), c.encoded) << c.path;
        EXPECT_EQ(shell::file_scheme::decode_path(c.encoded), c.path) << c.encoded;
    }
    EXPECT_FALSE(shell::file_scheme::decode_path("home/a"));
    EXPECT_FALSE(shell::file_scheme::decode_path(""));
    EXPECT_FALSE(shell::file_scheme::decode_path("/a%2"));
    EXPECT_FALSE(shell::file_scheme::decode_path("/a%00b"));
}

// The error text tells which rule stopped a read: an unknown window or a remote origin gets the
// ACL message, a path outside the scope gets "forbidden path", and a permitted path that cannot be
// read gets the "Erro ao ler arquivo" messages.
TEST_F(FileSchemeFixture, PageFileReadsApplyTheTableAndTheCanonicalPath)
{
    auto ald = paths.applocaldata;
    write_file(ald / "localstorage/file__0.localstorage", "web view data");
    write_file(ald / "notes.txt", "app local data");
    // The link itself lies in an allowed place and its target does not, so refusing it shows that
    // the resolved path is judged and not just the name the page gave.
    fs::create_symlink(ald / "localstorage/file__0.localstorage", home / "looks-harmless.txt");
    fs::create_symlink("/etc/hostname", home / "hostname-link");
    fs::create_directories(data / "images");
    // A FIFO named like an image: opening it must neither wait for a writer nor read it.
    ASSERT_EQ(::mkfifo((data / "images/fila.png").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::string path;
        const char* label;
        Origin origin;
        std::string expected; // bytes, or the error text
        bool ok;
    };
    const std::string image = (data / "backgrounds/céu azul.png").string();
    const Case cases[] = {
        { "gallery image from projection", image, "projection", Origin::Local, "\x89PNG\r\n\x1A\nrest-of-png", true },
        { "gallery image from main", image, "main", Origin::Local, "\x89PNG\r\n\x1A\nrest-of-png", true },
        { "anywhere in the home", (home / "Imagens/foto.png").string(), "main", Origin::Local, "\x89PNG\r\n\x1A\nprivate", true },
        { "app local data", (ald / "notes.txt").string(), "main", Origin::Local, "app local data", true },
        { "remote origin", image, "projection", Origin::Remote, "Command plugin:fs|read_file not allowed by ACL", false },
        { "unknown window", image, "intruso", Origin::Local, "Command plugin:fs|read_file not allowed by ACL", false },
        { "system file", "/etc/hostname", "main", Origin::Local, "forbidden path: /etc/hostname", false },
        { "web view storage", (ald / "localstorage/file__0.localstorage").string(), "main", Origin::Local,
            "forbidden path: " + (ald / "localstorage/file__0.localstorage").string(), false },
        { "symlink into web view storage", (home / "looks-harmless.txt").string(), "main", Origin::Local,
            "forbidden path: " + (home / "looks-harmless.txt").string(), false },
        { "symlink out of the home", (home / "hostname-link").string(), "main", Origin::Local,
            "forbidden path: " + (home / "hostname-link").string(), false },
        { "dot-dot out of the home", (home / "../../etc/hostname").string(), "main", Origin::Local,
            "forbidden path: " + (home / "../../etc/hostname").string(), false },
        { "relative path", "etc/hostname", "main", Origin::Local, "forbidden path: etc/hostname", false },
        { "missing file", (data / "nada.png").string(), "main", Origin::Local, "Erro ao ler arquivo: arquivo não encontrado", false },
        { "directory", (data / "images").string(), "main", Origin::Local, "Erro ao ler arquivo: o caminho é uma pasta", false },
        { "fifo", (data / "images/fila.png").string(), "main", Origin::Local, "Erro ao ler arquivo: não é um arquivo comum", false },
    };
    for (const auto& c : cases) {
        auto result = shell::file_scheme::read_file_for_page(c.path, c.label, c.origin, paths);
        // Stops on a mismatch because the next line takes the value or the error according to
        // c.ok, and reading the one that is not there would be invalid. A forbidden path is quoted
        // as the page asked for it, not as resolved.
        ASSERT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? "read" : result.error());
        EXPECT_EQ(c.ok ? *result : result.error(), c.expected) << c.name;
    }
}

}
