// The four commands through the real dispatcher and runtime, with the data
// directory under a temporary HOME and the songs service faked on 127.0.0.1.
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "library/audio_cache.hpp"
#include "library_fixture.hpp"
#include "shell/headless_shell.hpp"

#include <cstdlib>
#include <future>

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using test::FakeResponse;
using test::Misbehaviour;

// GLib reads HOME once per process, so the whole binary shares one home.
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The last argument overwrites a HOME that is already set; with 0 the commands would work
        // in the real home directory.
        m_home = std::make_unique<test::TempDir>();
        setenv("HOME", m_home->path().c_str(), 1);
    }
    static const std::filesystem::path& home() { return s_home->m_home->path(); }
    static HomeEnvironment* s_home;

private:
    std::unique_ptr<test::TempDir> m_home;
};
// This initialiser runs before main, so the environment is registered by the time the tests start
// and its SetUp precedes the first fixture. AddGlobalTestEnvironment hands back the pointer it was
// given, which makes the downcast valid, and GoogleTest owns and deletes the object. home() may be
// used once SetUp has run.
HomeEnvironment* HomeEnvironment::s_home = static_cast<HomeEnvironment*>(::testing::AddGlobalTestEnvironment(new HomeEnvironment));

// Member order matters here. The base class has already built the fake service and the database
// when settings() is called from an initialiser, and shell and runtime precede the context made
// from them, which precedes the dispatcher.
struct CommandsFixture : test::LibraryFixture {
    shell::HeadlessShell shell { "/nonexistent" };
    app::Runtime runtime { 1, 4 };
    app::AppContext context { shell, runtime, settings() };
    app::Dispatcher dispatcher { context, app::command_table() };

    CommandsFixture() { context.db = db; }

    config::BuildSettings settings()
    {
        auto s = config::BuildSettings::defaults();
        s.songs_service_url = fake.base_url();
        s.songs_service_key = "0123456789abcdefABCDEF0123456789";
        return s;
    }

    // The promise is shared because the reply may run after this function has returned. It can be
    // fulfilled once: a second reply would throw from set_value, and a reply destroyed unused
    // makes get() throw broken_promise.
    std::future<Result<json>> start(const std::string& name, const json& args)
    {
        auto promise = std::make_shared<std::promise<Result<json>>>();
        auto future = promise->get_future();
        dispatcher.dispatch(name, args, app::Reply([promise](Result<json> r) { promise->set_value(std::move(r)); }));
        return future;
    }

    // Waits without a time limit, so a command that stays unanswered hangs the test instead of
    // failing it.
    Result<json> call(const std::string& name, const json& args) { return start(name, args).get(); }
};

TEST_F(CommandsFixture, AStalledDownloadDoesNotDelayOtherCommands)
{
    std::string slow = fake.base_url() + "/slow.mp3";
    fake.set("/slow.mp3", FakeResponse { 200, std::string(64000, 'a'), "audio/mpeg", {}, Misbehaviour::StallMidBody });
    auto download = start("download_audio", json { { "audioUrl", slow } });
    // Without this wait the next commands could finish before the download had reached its stall,
    // and the test would prove nothing.
    fake.wait_for_stalled(1);

    // The address is the one being downloaded, so null here shows that a partly received file does
    // not count as cached.
    auto cached = call("get_cached_audio_path", json { { "audioUrl", slow } });
    ASSERT_TRUE(cached) << cached.error();
    EXPECT_EQ(*cached, json(nullptr));
    auto fonts = call("list_system_fonts", json::object());
    ASSERT_TRUE(fonts) << fonts.error();
    EXPECT_TRUE(fonts->is_array());
    fake.set_catalogue(json::array());
    auto synced = call("sync_songs_cmd", json::object());
    ASSERT_TRUE(synced) << synced.error();
    // A zero wait only polls. Timeout means the download was still pending after three other
    // commands had been answered.
    EXPECT_EQ(download.wait_for(0s), std::future_status::timeout);

    // The host cuts the stalled answer: an error, and nothing in the cache.
    fake.release_stalls();
    auto failed = download.get();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Erro ao ler bytes do áudio: ")) << failed.error();
    // The iterator throws if the directory is missing, so this also requires that the cache
    // directory exists. The home is shared by the tests, so one that leaves a file in the cache
    // has to run after this one.
    auto entries = std::distance(std::filesystem::directory_iterator(HomeEnvironment::home() / ".orvalen" / "audio_cache"),
        std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 0);
}

TEST_F(CommandsFixture, AudioCommandsAnswerPathsInTheDataDirectory)
{
    std::string address = fake.base_url() + "/hino.ogg";
    fake.set("/hino.ogg", FakeResponse { 200, "OggS dados", "audio/ogg" });
    // The fake's port is part of the address, so the expected name is computed from the address
    // instead of written out.
    auto expected = (HomeEnvironment::home() / ".orvalen" / "audio_cache" / library::audio_cache::cache_file_name(address)).string();
    auto downloaded = call("download_audio", json { { "audioUrl", address } });
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(*downloaded, json(expected));
    auto cached = call("get_cached_audio_path", json { { "audioUrl", address } });
    ASSERT_TRUE(cached) << cached.error();
    EXPECT_EQ(*cached, json(expected));
}

TEST_F(CommandsFixture, SyncAndImportAnswerTheirRecords)
{
    fake.set_catalogue(nlohmann::json::array({ test::catalogue_song("a1", "Coração", "letra"), test::catalogue_song("b2", "Paz", "x") }));
    auto synced = call("sync_songs_cmd", json::object());
    ASSERT_TRUE(synced) << synced.error();
    // Comparing the dumped text also checks the key order, which ordered_json keeps as inserted.
    EXPECT_EQ(synced->dump(), R"({"updated":0,"added":2,"removed":0})");
    EXPECT_EQ(fake.requests().back().header("x-api-key"), "0123456789abcdefABCDEF0123456789");

    // The identifier "culto 1" is requested as culto%201. Song b2 is found because the
    // synchronisation above stored it; "Outro" matches neither an id nor a title, so it is
    // reported back.
    fake.set_json("/public/setlists/culto%201", nlohmann::json::array({ { { "id", "b2" }, { "title", "Paz" } }, { { "id", "?" }, { "title", "Outro" } } }));
    auto imported = call("import_setlist", json { { "setlistId", "culto 1" } });
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_EQ((*imported)["songs"].size(), 1u);
    EXPECT_EQ((*imported)["songs"][0]["apiId"], "b2");
    EXPECT_EQ((*imported)["notFoundTitles"], json::array({ "Outro" }));

    // No setlist is registered under this identifier, and the error is the text that a 404 gets.
    auto missing = call("import_setlist", json { { "setlistId", "nenhum" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Setlist não encontrado");
}

TEST_F(CommandsFixture, MissingOrMistypedArgumentsAreRefusedBeforeAnyRequest)
{
    struct Row {
        const char* name;
        json args;
        const char* error;
    };
    // The rows separate an absent key from a present one of the wrong type. An explicit null
    // belongs to the second kind.
    const Row rows[] = {
        { "import_setlist", json::object(), "command import_setlist missing required key setlistId" },
        { "import_setlist", json { { "setlistId", 5 } },
            "invalid args `setlistId` for command `import_setlist`: invalid type: integer `5`, expected a string" },
        { "download_audio", json::object(), "command download_audio missing required key audioUrl" },
        { "get_cached_audio_path", json { { "audioUrl", nullptr } },
            "invalid args `audioUrl` for command `get_cached_audio_path`: invalid type: null, expected a string" },
    };
    for (const auto& row : rows) {
        auto result = call(row.name, row.args);
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error(), row.error);
    }
    // The fixture, and with it the fake, is new for this test, so zero covers the rows above and
    // nothing else.
    EXPECT_EQ(fake.request_count(), 0u);
}

}
