// The remote commands through the real dispatcher, over a real database file,
// with the server in the loopback test configuration and the events of a
// headless shell.
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "db/settings.hpp"
#include "remote/password_hash.hpp"
#include "remote/service.hpp"
#include "shell/headless_shell.hpp"
#include "support/phone_client.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Runs commands as the console would: call goes through the real dispatcher to the remote service,
// and what the service emits reaches events through the shell's observer. Each test gets its own
// directory, database and server. The shell and the runtime are declared ahead of the context
// built on them, so they outlive it.
struct RemoteCommands : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<db::DbState> db;
    shell::HeadlessShell shell { "/nonexistent" };
    app::Runtime runtime { 2, 4 };
    std::unique_ptr<app::AppContext> context;
    std::unique_ptr<app::Dispatcher> dispatcher;
    // Target window, event name and payload, in order of delivery; nothing empties it during a
    // test, so lookups see earlier events again.
    std::vector<std::tuple<std::string, std::string, json>> events;

    void SetUp() override
    {
        auto opened = db::open_connection_at(dir / "ruzeze.db");
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(db::migrations::run_migrations(*opened));
        db = std::make_shared<db::DbState>(std::move(*opened));
        context = std::make_unique<app::AppContext>(shell, runtime, config::BuildSettings::defaults());
        context->db = db;
        context->remote = std::make_unique<remote::RemoteService>(shell, runtime.io(), remote::loopback_test_options(dir.path()));
        dispatcher = std::make_unique<app::Dispatcher>(*context, app::command_table());
        shell.set_event_observer([this](const std::string& target, const std::string& event, const json& payload) {
            events.emplace_back(target, event, payload);
        });
    }

    // The dispatcher was built on the context, so it goes first; the context then takes the remote
    // service down while the shell and the runtime it was given are still alive.
    void TearDown() override
    {
        dispatcher.reset();
        context.reset();
    }

    // Turns the asynchronous dispatch into a plain call: the reply fulfils the promise and get
    // waits for it, without a time limit, so a command that never replies hangs the test. The
    // reply shares ownership of the promise.
    Result<json> call(const std::string& name, const json& args = json::object())
    {
        auto promise = std::make_shared<std::promise<Result<json>>>();
        auto future = promise->get_future();
        dispatcher->dispatch(name, args, app::Reply([promise](Result<json> r) { promise->set_value(std::move(r)); }));
        return future.get();
    }

    // Tells a key never written, <absent>, from one written as an empty string, a difference the
    // tests on start and stop rely on. A failed read also comes back as <absent>.
    std::string setting(const std::string& key)
    {
        auto value = db->with_db([&](db::sqlite::Connection& conn) { return db::settings::get_setting(conn, key); });
        return value && *value ? **value : std::string("<absent>");
    }

    void put_setting(const std::string& key, const std::string& value)
    {
        ASSERT_TRUE(db->with_db([&](db::sqlite::Connection& conn) { return db::settings::set_setting(conn, key, value); }));
    }

    // The events delivered to the window "main" under that name, after
    // running what the shell has queued, waiting up to the time-out for `count`.
    std::vector<json> main_events(const std::string& name, size_t count = 0, std::chrono::milliseconds timeout = 3s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each round starts from the whole event list, so the result holds all events of that name
        // since the test began, not just new ones. With count 0 the first round returns; otherwise
        // the loop ends when enough have arrived or, past the deadline, with whatever is there, so
        // callers still check the size.
        while (true) {
            shell.run_pending();
            std::vector<json> out;
            for (const auto& [target, event, payload] : events)
                if (event == name) {
                    EXPECT_EQ(target, "main") << name;
                    out.push_back(payload);
                }
            if (out.size() >= count || std::chrono::steady_clock::now() > deadline)
                return out;
            std::this_thread::sleep_for(10ms);
        }
    }

    // Leaves number out of the arguments when there is none. The id comes from the first hit of a
    // search for the title, so a caller that uses it needs a title that no other song matches.
    int64_t add_song(const std::string& title, std::optional<int64_t> number)
    {
        json args { { "title", title }, { "content", "Verso" }, { "collectionName", "Avulsos" } };
        if (number)
            args["number"] = *number;
        EXPECT_TRUE(call("add_song", args));
        auto found = call("search_songs", json { { "query", title }, { "category", "Todas" } });
        return (*found)["songs"][0]["id"].get<int64_t>();
    }

    // Pairs with the code alone, which works only while no password is set, and returns once the
    // welcome has come.
    std::unique_ptr<test::PhoneClient> paired_phone(const json& info)
    {
        auto phone = std::make_unique<test::PhoneClient>(info["port"].get<uint16_t>());
        auto welcome = phone->hello({ { "code", info["code"].get<std::string>() } });
        EXPECT_TRUE(welcome && (*welcome)["t"] == "welcome");
        return phone;
    }
};

TEST_F(RemoteCommands, AnswerTheirEmptyValuesWhileStopped)
{
    EXPECT_EQ(call("remote_status")->dump(), R"({"running":false,"info":null,"devices":0,"hasPassword":false})");
    EXPECT_EQ(call("remote_set_password", { { "password", "x" } }).error(), "remote is not running");
    EXPECT_EQ(setting("remote_password_hash"), "<absent>") << "nothing written";
    EXPECT_EQ(call("remote_publish_snapshot", { { "snapshot", json::object() } }).error(), "remote is not running");
    EXPECT_EQ(call("remote_set_interface", { { "ip", "127.0.0.1" } }).error(), "remote is not running");
    // The address is checked before the running state: the same stopped server answers a malformed
    // one with its own error.
    EXPECT_EQ(call("remote_set_interface", { { "ip", "" } }).error(), "invalid interface ip");
    EXPECT_EQ(*call("remote_ack", { { "cmdId", 3 }, { "result", { { "status", "ok" } } } }), json(false));
    EXPECT_EQ(*call("remote_kick_device", { { "id", 1 } }), json(false));
    EXPECT_EQ(*call("remote_kick_all"), json(false));
    EXPECT_EQ(call("remote_list_devices")->dump(), "[]");
    EXPECT_EQ(call("remote_list_interfaces")->dump(), R"([{"name":"lo","ip":"127.0.0.1"}])");
    EXPECT_EQ(call("remote_start", { { "interfaceIp", "300.1.1.1" } }).error(), "invalid interface ip");
    EXPECT_EQ(call("remote_start", { { "interfaceIp", "10.1.1.1" } }).error(), "interface not found");

    // Stopping a stopped server succeeds and still writes the settings: enabled turns to false,
    // and the interface and the hash go from absent to empty.
    EXPECT_EQ(*call("remote_stop"), json(nullptr));
    EXPECT_EQ(setting("remote_enabled"), "false");
    EXPECT_EQ(setting("remote_interface"), "");
    EXPECT_EQ(setting("remote_password_hash"), "");
}

TEST_F(RemoteCommands, StartRelayAcknowledgeAndStop)
{
    auto info = call("remote_start", { { "interfaceIp", nullptr }, { "password", nullptr } });
    ASSERT_TRUE(info) << info.error();
    auto port = (*info)["port"].get<uint16_t>();
    auto key = (*info)["key"].get<std::string>();
    // The key sits in the URL's fragment, which a browser keeps to itself instead of sending it in
    // the request.
    EXPECT_EQ(info->dump(),
        R"({"url":"http://127.0.0.1:)" + std::to_string(port) + "/#k=" + key + R"(","ip":"127.0.0.1","port":)"
            + std::to_string(port) + R"(,"key":")" + key + R"(","code":")" + (*info)["code"].get<std::string>()
            + R"("})");
    EXPECT_EQ(setting("remote_enabled"), "true");
    EXPECT_EQ(setting("remote_interface"), "");
    EXPECT_EQ(setting("remote_password_hash"), "");
    EXPECT_EQ(*call("remote_start", { { "password", "outra" } }), *info) << "a running server is returned as it is";
    EXPECT_EQ(setting("remote_password_hash"), "");

    auto phone = paired_phone(*info);
    EXPECT_EQ(main_events("remote-devices", 1).at(0).dump(), R"({"count":1})");
    auto status = call("remote_status");
    EXPECT_EQ((*status)["devices"], 1);
    auto devices = call("remote_list_devices");
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0]["ip"], "127.0.0.1");
    EXPECT_EQ((*devices)[0]["id"], 1);

    // Two numbers are in play: the phone's own id 5 and the cmdId 1 that the server issues. The
    // console acknowledges cmdId 1, and the server sends the result back to the phone under id 5.
    phone->send(R"({"t":"cmd","id":5,"seq":1,"cmd":"goto","args":{"index":2}})");
    auto commands = main_events("remote-command", 1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].dump(), R"({"args":{"index":2},"clientId":"phone","cmdId":1,"kind":"cmd","name":"goto"})");
    EXPECT_EQ(*call("remote_ack", { { "cmdId", 1 }, { "result", { { "status", "stale" }, { "data", { { "z", 1 }, { "a", 2 } } } } } }),
        json(true));
    auto reply = phone->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"data":{"a":2,"z":1},"id":5,"status":"stale","t":"reply"})");
    EXPECT_EQ(*call("remote_ack", { { "cmdId", 1 }, { "result", { { "status", "ok" } } } }), json(false)) << "once";

    // 200 wraps around an empty array make 201 levels, past the 127 the message allows. Publishing
    // reports this as a snapshot too large, while the acknowledgement fails on its arguments,
    // before it matters that cmdId 2 was never issued.
    json deep = json::array();
    for (int i = 0; i < 200; ++i)
        deep = json::array({ deep });
    EXPECT_EQ(call("remote_publish_snapshot", { { "snapshot", deep } }).error(), "snapshot too large");
    EXPECT_EQ(call("remote_ack", { { "cmdId", 2 }, { "result", deep } }).error(),
        "invalid args `result` for command `remote_ack`: nested more than 127 levels deep");
    // The returned 1 is the version the phone sees in its frame: the refused snapshot above used
    // up no version. The background is rewritten on the way.
    EXPECT_EQ(*call("remote_publish_snapshot", { { "snapshot", { { "slide", { { "background", "/backgrounds/bg-song.png" } } } } } }),
        json(1));
    auto frame = phone->receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dump(), R"({"data":{"slide":{"background":"/bg/builtin/bg-song.png"}},"t":"snapshot","version":1})");

    EXPECT_EQ(*call("remote_stop"), json(nullptr));
    EXPECT_TRUE(phone->closed_within(2s));
    EXPECT_EQ(setting("remote_enabled"), "false");
    EXPECT_EQ(call("remote_status")->dump(), R"({"running":false,"info":null,"devices":0,"hasPassword":false})");
}

TEST_F(RemoteCommands, PasswordChangesDisconnectEveryPhone)
{
    auto info = call("remote_start", { { "password", "velha" } });
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(setting("remote_password_hash").size(), 97u);
    EXPECT_EQ((*call("remote_status"))["hasPassword"], true);
    auto phone = std::make_unique<test::PhoneClient>((*info)["port"].get<uint16_t>());
    auto refused = phone->hello({ { "code", (*info)["code"] } });
    EXPECT_EQ((*refused)["reason"], "bad_credentials") << "the password is needed";
    phone = std::make_unique<test::PhoneClient>((*info)["port"].get<uint16_t>());
    ASSERT_EQ((*phone->hello({ { "code", (*info)["code"] }, { "password", "velha" } }))["t"], "welcome");

    // A new password closes the phone that came in with the old one, announces the rotation to the
    // console and replaces the key, so the URL handed out earlier is out of date.
    EXPECT_EQ(*call("remote_set_password", { { "password", "nova" } }), json(nullptr));
    EXPECT_TRUE(phone->closed_within(2s));
    EXPECT_EQ(main_events("remote-code-rotated", 1).size(), 1u);
    auto stored = setting("remote_password_hash");
    ASSERT_TRUE(remote::PasswordHash::from_stored(stored));
    EXPECT_TRUE(remote::PasswordHash::from_stored(stored)->verify("nova"));
    EXPECT_NE((*call("remote_status"))["info"]["key"], (*info)["key"]);

    // An empty password means none: the stored hash becomes empty instead of a hash of the empty
    // text.
    EXPECT_EQ(*call("remote_set_password", { { "password", "" } }), json(nullptr));
    EXPECT_EQ(setting("remote_password_hash"), "");
    EXPECT_EQ((*call("remote_status"))["hasPassword"], false);
}

TEST_F(RemoteCommands, PhonesSearchTheLibraryAndProjectSongs)
{
    // 60 songs, ten above the cap of 50, so the reply shows the cut; their titles have a cedilla
    // that the query below leaves out.
    for (int i = 0; i < 60; ++i)
        add_song("Graça " + std::to_string(i), i);
    auto id = add_song("Aleluia", 7);
    auto info = call("remote_start");
    ASSERT_TRUE(info) << info.error();
    auto phone = paired_phone(*info);

    phone->send(R"({"t":"search","id":1,"q":"graca"})");
    auto reply = phone->receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["data"]["songs"].size(), 50u) << "at most 50 songs";
    EXPECT_TRUE((*reply)["data"]["songs"][0]["number"].is_number());

    // The exact text false hides the numbers; FALSE leaves them on. Both changes reach the running
    // server without a restart.
    put_setting("showSongNumber", "FALSE");
    phone->send(R"({"t":"search","id":2,"q":"aleluia"})");
    EXPECT_EQ(phone->receive()->dump(),
        R"({"data":{"songs":[{"collection":"Avulsos","id":)" + std::to_string(id)
            + R"(,"number":7,"title":"Aleluia"}]},"id":2,"status":"ok","t":"reply"})");
    put_setting("showSongNumber", "false");
    phone->send(R"({"t":"search","id":3,"q":"aleluia"})");
    EXPECT_TRUE((*phone->receive())["data"]["songs"][0]["number"].is_null());

    // The phone sends just the song's id; the server looks the song up and passes the whole of it
    // to the console.
    phone->send(R"({"t":"cmd","id":4,"seq":1,"cmd":"projectSong","args":{"songId":)" + std::to_string(id) + "}}");
    auto commands = main_events("remote-command", 1);
    ASSERT_EQ(commands.size(), 1u);
    auto song = commands[0]["args"]["song"];
    EXPECT_EQ(song["title"], "Aleluia");
    EXPECT_EQ(song.dump().substr(0, 20), R"({"addedAt":null,"api)") << "the song's members sorted by name";

    // Comes last because searches fail from here on. The phone gets a fixed message, without data
    // or details.
    db->poison_for_tests();
    phone->send(R"({"t":"search","id":5,"q":"x"})");
    EXPECT_EQ(phone->receive()->dump(), R"({"id":5,"message":"search_failed","status":"error","t":"reply"})");
}

TEST_F(RemoteCommands, RestoresOnBootWhenEnabled)
{
    put_setting("remote_enabled", "true");
    // The stored interface is unusable, so the restore falls back to the loopback address and
    // still starts.
    put_setting("remote_interface", "not an address");
    put_setting("remote_password_hash", remote::PasswordHash::create("x").to_stored());
    context->remote->restore_on_boot(db);
    auto infos = main_events("remote-info", 1);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]["ip"], "127.0.0.1");
    auto status = call("remote_status");
    EXPECT_EQ((*status)["running"], true);
    EXPECT_EQ((*status)["hasPassword"], true);
    EXPECT_EQ((*status)["info"], infos[0]);
    EXPECT_EQ(setting("remote_interface"), "not an address") << "restore writes nothing";
}

TEST_F(RemoteCommands, ACorruptStoredHashStopsTheRestore)
{
    put_setting("remote_enabled", "true");
    auto hash = remote::PasswordHash::create("x").to_stored();
    // Without its first character the stored text no longer reads as a hash. The server must then
    // not start at all, since starting without a password would let in phones holding just the
    // code.
    put_setting("remote_password_hash", hash.substr(1));
    // The log line goes to standard output here, so capturing has to begin before the restore.
    testing::internal::CaptureStdout();
    context->remote->restore_on_boot(db);
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[remote] restore failed: stored password hash is corrupt\n"), std::string::npos) << out;
    EXPECT_EQ((*call("remote_status"))["running"], false);
    EXPECT_EQ(setting("remote_enabled"), "true");
    EXPECT_TRUE(main_events("remote-info", 0, 100ms).empty());
}

}
