/*
 * Checks how audio addresses become cache files and when a download may leave one behind. The
 * cache name is derived from the address alone, so a later lookup finds the file without asking
 * the network. A fake HTTP service supplies good, failing, cut and stalled answers and counts its
 * requests, which shows whether the cache or the host replied. After a failure the tests list the
 * whole cache folder, so a forgotten temporary file is noticed too.
 */
#include "library/audio_cache.hpp"
#include "support/fake_songs_service.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace cache = library::audio_cache;
using test::FakeResponse;
using test::FakeSongsService;
using test::Misbehaviour;

// Pins the exact rule, odd results included, because the extension is part of the cache name: a
// change here would make recordings already stored impossible to find.
TEST(AudioCacheName, TakesTheExtensionFromTheLastPathSegment)
{
    // nullptr and "" differ: the first means no extension, the second a name that ends in a dot.
    struct Row {
        const char* url;
        const char* extension; // nullptr: none (mp3)
    };
    // The last segment is split at its last dot and the rest is then cut at a question mark. So
    // song.ogg?v=2 gives "ogg?v=2" and then "ogg", while song.ogg?v=1.5 splits inside the query
    // and gives "5". A fragment is not cut, and a closing slash or "/." is ignored.
    const Row rows[] = {
        { "https://cdn.example/a/song.mp3?token=abc", "mp3" },
        { "https://cdn.example/a/song.ogg?v=1.5", "5" },
        { "https://cdn.example/a/song.ogg?v=2", "ogg" },
        { "https://cdn.example/a/song?v=1.5", "5" },
        { "https://cdn.example/a/song", nullptr },
        { "https://cdn.example/a/.hidden", nullptr },
        { "https://cdn.example/a/song.", "" },
        { "https://cdn.example/a/SONG.MP3", "MP3" },
        { "https://cdn.example/a/song.m4a#t=10", "m4a#t=10" },
        { "https://cdn.example/a/song.wav/", "wav" },
        { "https://cdn.example/a/song.wav/./", "wav" },
        { "https://cdn.example/a/..", nullptr },
        { "https://cdn.example/a.b/c", nullptr },
        { "", nullptr },
        { "///", nullptr },
        { "arquivo.flac", "flac" },
    };
    for (const auto& row : rows) {
        auto extension = cache::extension_of(row.url);
        if (row.extension) {
            ASSERT_TRUE(extension) << row.url;
            EXPECT_EQ(*extension, row.extension) << row.url;
        } else {
            EXPECT_FALSE(extension) << row.url << " gave " << extension.value_or("");
        }
    }
}

TEST(AudioCacheName, IsSixteenHexDigitsOfTheHashAndTheExtension)
{
    // SHA-256("abc") begins with ba7816bf8f01cfea.
    EXPECT_EQ(cache::cache_file_name("abc"), "ba7816bf8f01cfea.mp3");
    // The whole address is hashed, query included, so addresses that differ only there get
    // separate files.
    EXPECT_NE(cache::cache_file_name("http://h/a.mp3?x=1"), cache::cache_file_name("http://h/a.mp3?x=2"));
    EXPECT_NE(cache::cache_file_name("http://h/a.mp3"), cache::cache_file_name("http://h/a.MP3"));
    // 16 hex digits plus the four characters of ".mp3" make 20.
    EXPECT_EQ(cache::cache_file_name("http://h/a.mp3?x=1").size(), 20u);
}

// Gives each test its own home, fake service and client. app_dir is only named, not created, so
// the cache code has to make its folders itself.
struct AudioFixture : ::testing::Test {
    test::TempDir home;
    fs::path app_dir = home / ".orvalen";
    FakeSongsService fake;
    net::HttpClient client = std::move(*net::HttpClient::build(std::chrono::seconds(10)));

    std::string url(const std::string& path) { return fake.base_url() + path; }

    // The timeout can be set so that the stalled download ends after 2 seconds; the other tests
    // keep 10.
    Result<std::string> download(const std::string& address, std::chrono::milliseconds timeout = 10s)
    {
        return cache::download_audio_with_timeout(client, app_dir, address, timeout);
    }

    // Every entry of the cache folder, temporary files included.
    std::vector<std::string> cache_entries()
    {
        std::vector<std::string> names;
        // The error code turns a missing cache folder into an empty list, so a test can call this
        // before anything has created it.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(app_dir / "audio_cache", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
};

// A lookup that finds nothing is a success holding an empty optional, not an error, and it sends
// no request.
TEST_F(AudioFixture, LookingUpCreatesTheFolderAndFindsNothing)
{
    auto path = cache::get_cached_audio_path(app_dir, url("/a.mp3"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_FALSE(*path);
    EXPECT_TRUE(fs::is_directory(app_dir / "audio_cache"));
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(AudioFixture, ADownloadIsCachedAndServedWithoutTheNetworkLater)
{
    std::string audio(300000, '\x7f');
    fake.set("/songs/a.ogg?sig=1", FakeResponse { 200, audio, "audio/ogg" });
    std::string address = url("/songs/a.ogg?sig=1");

    auto path = download(address);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(fs::path(*path), app_dir / "audio_cache" / cache::cache_file_name(address));
    EXPECT_TRUE(path->ends_with(".ogg"));
    EXPECT_EQ(read(*path), audio);
    // A single entry means that no temporary file is left beside the finished recording.
    EXPECT_EQ(cache_entries().size(), 1u);
    EXPECT_EQ(fake.request_count(), 1u);
    auto request = fake.requests().at(0);
    EXPECT_EQ(request.header("x-api-key"), "");

    // The host is gone now: both commands still answer from the cache.
    fake.set("/songs/a.ogg?sig=1", FakeResponse { 500, "" });
    auto again = download(address);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *path);
    auto looked_up = cache::get_cached_audio_path(app_dir, address);
    // Two layers are checked: the outer one says the lookup worked, the inner one that a recording
    // was found.
    ASSERT_TRUE(looked_up && *looked_up);
    EXPECT_EQ(**looked_up, *path);
    EXPECT_EQ(fake.request_count(), 1u);
}

// Covers failures before, during and after the transfer; each must leave the folder empty and a
// later lookup without a result.
TEST_F(AudioFixture, FailedDownloadsLeaveNoEntry)
{
    fake.set("/missing.mp3", FakeResponse { 404, "no" });
    fake.set("/cut.mp3", FakeResponse { 200, std::string(100000, 'a'), "audio/mpeg", {}, Misbehaviour::CutMidBody });
    fake.set("/to-file.mp3", FakeResponse { 302, "", "text/plain", { { "Location", "file:///etc/hostname" } } });
    // A body of zero bytes fails even with status 200, as an empty file does not count as a
    // recording.
    fake.set("/empty.mp3", FakeResponse { 200, "", "audio/mpeg" });
    fake.set("/found.mp3", FakeResponse { 200, "ID3 bytes", "audio/mpeg" });
    struct Row {
        const char* name;
        // A std::string, since one address holds a zero byte that a char pointer would end at.
        std::string address;
        // Only the start is fixed; the text after the colon is left open.
        const char* expected_prefix;
    };
    const Row rows[] = {
        { "404", url("/missing.mp3"), "Download retornou status 404 Not Found" },
        { "cut halfway", url("/cut.mp3"), "Erro ao ler bytes do áudio: " },
        { "redirect to file:", url("/to-file.mp3"), "Erro ao baixar áudio: " },
        { "file: address", "file:///etc/hostname", "Erro ao baixar áudio: " },
        { "empty address", "", "Erro ao baixar áudio: " },
        { "malformed address", "nota url", "Erro ao baixar áudio: " },
        { "empty body", url("/empty.mp3"), "Erro ao ler bytes do áudio: " },
        // Cut at U+0000 the address would name /found.mp3, which answers.
        { "address holding U+0000", url("/found.mp3") + std::string("\0/other.mp3", 11), "Erro ao baixar áudio: " },
    };
    for (const auto& row : rows) {
        auto path = download(row.address);
        ASSERT_FALSE(path) << row.name;
        EXPECT_TRUE(path.error().starts_with(row.expected_prefix)) << row.name << ": " << path.error();
        EXPECT_TRUE(cache_entries().empty()) << row.name;
        auto looked_up = cache::get_cached_audio_path(app_dir, row.address);
        ASSERT_TRUE(looked_up) << row.name;
        EXPECT_FALSE(*looked_up) << row.name;
    }
    EXPECT_EQ(download(url("/missing.mp3")).error(), "Download retornou status 404 Not Found");
}

TEST_F(AudioFixture, ARecordingAnnouncedLargerThanTheLimitIsRefusedUnread)
{
    FakeResponse huge { 200, std::string(1000, 'a'), "audio/mpeg" };
    // The body has just 1000 bytes, so the refusal can only come from the announced length, one
    // more than 536870912 (512 MiB).
    huge.announced_length = cache::MAX_AUDIO_BODY + 1;
    fake.set("/huge.mp3", huge);
    auto path = download(url("/huge.mp3"));
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "Erro ao ler bytes do áudio: a resposta passa do limite de 536870912 bytes");
    EXPECT_TRUE(cache_entries().empty());
}

TEST_F(AudioFixture, ADownloadStalledForItsWholeTimeoutLeavesNoEntry)
{
    fake.set("/slow.mp3", FakeResponse { 200, std::string(50000, 'a'), "audio/mpeg", {}, Misbehaviour::StallMidBody });
    auto path = download(url("/slow.mp3"), 2s);
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("Erro ao ler bytes do áudio: ")) << path.error();
    EXPECT_NE(path.error().find("timed out"), std::string::npos) << path.error();
    EXPECT_TRUE(cache_entries().empty());
}

// A zero-byte file under the right name must not hide the recording: the lookup reports nothing,
// and the download fetches the bytes and replaces it.
TEST_F(AudioFixture, AnEmptyFileUnderTheCacheNameIsNotARecording)
{
    std::string address = url("/a.mp3");
    fake.set("/a.mp3", FakeResponse { 200, "ID3 bytes", "audio/mpeg" });
    auto planned = cache::get_cache_path(app_dir, address);
    ASSERT_TRUE(planned);
    std::ofstream(*planned).close();
    auto looked_up = cache::get_cached_audio_path(app_dir, address);
    ASSERT_TRUE(looked_up);
    EXPECT_FALSE(*looked_up);
    auto path = download(address);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read(*path), "ID3 bytes");
}

// Any lookup opens the folder and so triggers the sweep. It goes by prefix, age and kind of entry,
// and the four entries below differ in just these.
TEST_F(AudioFixture, OpeningTheFolderRemovesTemporaryFilesOlderThanADay)
{
    fs::path folder = app_dir / "audio_cache";
    fs::create_directories(folder);
    auto make = [&](const std::string& name, std::chrono::hours age) {
        std::ofstream(folder / name) << "bytes";
        // Set after the write, which would otherwise stamp the file with the current time.
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - age);
    };
    make(".part-0123456789abcdef-00000000aaaaaaaa", std::chrono::hours(25));
    make(".part-0123456789abcdef-00000000bbbbbbbb", std::chrono::hours(1)); // maybe still downloading
    make("0123456789abcdef.mp3", std::chrono::hours(24 * 30));              // a recording, however old
    // It has the prefix and is 48 hours old, yet it stays because it is a folder.
    fs::create_directory(folder / ".part-pasta");
    fs::last_write_time(folder / ".part-pasta", fs::file_time_type::clock::now() - std::chrono::hours(48));

    auto looked_up = cache::get_cached_audio_path(app_dir, url("/a.mp3"));
    ASSERT_TRUE(looked_up) << looked_up.error();
    auto names = cache_entries();
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".part-0123456789abcdef-00000000bbbbbbbb", ".part-pasta", "0123456789abcdef.mp3" }));
}

TEST_F(AudioFixture, AFolderThatCannotBeCreatedHasItsText)
{
    // A regular file stands where a parent folder is needed, so creating the folders below it must
    // fail.
    std::ofstream(home / "blocker").close();
    auto path = cache::get_cached_audio_path(home / "blocker" / ".orvalen", "http://h/a.mp3");
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("Erro ao criar diretório de cache de áudio: ")) << path.error();
}

// Valid UTF-8 passes unchanged, while the lone 0xff byte becomes the three bytes of U+FFFD.
TEST(AudioCachePathText, ReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(cache::path_text(fs::path("/tmp/ok/á")), "/tmp/ok/á");
    EXPECT_EQ(cache::path_text(fs::path("/tmp/bad\xff/x")), "/tmp/bad\xEF\xBF\xBD/x");
}

}
