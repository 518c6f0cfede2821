/*
 * Drives the library's commands by name and JSON arguments through a real dispatcher and pins down
 * the exact results and error texts. Each test starts with a temporary home, a seed database made
 * by the migrations and three empty collections. The ok and error helpers wrap the same blocking
 * call, one expecting success and the other failure. The tests then build up state through the
 * commands themselves, so the order of calls within a test matters. Two of them reach past the
 * dispatcher to context.db, to fill the library quickly and to poison its lock.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "db/app_dir.hpp"
#include "db/database.hpp"
#include "db/songs.hpp"
#include "db/migrations.hpp"
#include "db/startup.hpp"
#include "shell/headless_shell.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

// The library's commands through the real dispatcher, on a database started the
// way the program starts it (from a seed made by the migrations).
struct LibraryCommands : ::testing::Test {
    // The order of these members matters: context is built from shell and runtime, and destruction
    // runs in reverse, so the dispatcher goes before the context it was made from and the
    // directory goes last.
    test::TempDir home;
    shell::HeadlessShell shell { "/nonexistent" };
    app::Runtime runtime { 1, 2 };
    app::AppContext context { shell, runtime, config::BuildSettings::defaults() };
    std::unique_ptr<app::Dispatcher> dispatcher;

    void SetUp() override
    {
        auto seed = home / "seed.db";
        {
            // The inner block ends the life of this connection before start_database_in is given
            // the seed file.
            auto conn = db::open_connection_at(seed);
            ASSERT_TRUE(conn);
            // Standard output is held back from here until GetCapturedStdout, which covers both
            // the migrations and the start of the database.
            testing::internal::CaptureStdout();
            ASSERT_TRUE(db::migrations::run_migrations(*conn));
            // Created out of alphabetical order, so the sorted list that init_database is expected
            // to return can't come from insertion order.
            for (const char* name : { "Coletânea", "CIA", "Avulsos" })
                ASSERT_TRUE(db::songs::get_or_create_collection(*conn, name));
        }
        auto state = db::start_database_in(home / ".orvalen", seed);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(state) << state.error();
        // The database has to be in the context before the commands run, and is put there before
        // the dispatcher is built from it.
        context.db = *state;
        dispatcher = std::make_unique<app::Dispatcher>(context, app::command_table());
    }

    // A failed call is recorded with its arguments and yields a null json, so the test goes on. A
    // command that returns nothing also yields null, which is why callers compare with
    // json(nullptr).
    json ok(const std::string& name, const json& args = json::object())
    {
        auto result = dispatcher->call_blocking(name, args);
        EXPECT_TRUE(result) << name << " " << args.dump() << ": " << (result ? "" : result.error());
        return result ? *result : json();
    }

    // An unexpected success gives an empty string, so the caller's comparison with the expected
    // text fails as well.
    std::string error(const std::string& name, const json& args = json::object())
    {
        auto result = dispatcher->call_blocking(name, args);
        EXPECT_FALSE(result) << name << " " << args.dump();
        return result ? std::string() : result.error();
    }
};

TEST_F(LibraryCommands, InitDatabaseOnAFreshLibrary)
{
    // Compares the dumped text and not the parsed values, so key order counts too. With no
    // settings stored, the last sync time is null and automatic sync is on.
    EXPECT_EQ(ok("init_database").dump(),
        "{\"collections\":[{\"name\":\"Avulsos\",\"song_count\":0},{\"name\":\"CIA\",\"song_count\":0},"
        "{\"name\":\"Coletânea\",\"song_count\":0}],\"settings\":{},\"lastSyncAt\":null,\"autoSyncEnabled\":true}");
    EXPECT_EQ(ok("get_last_sync_time"), json(nullptr));
    EXPECT_EQ(ok("get_auto_sync_enabled"), json(true));
}

TEST_F(LibraryCommands, SettingsCommands)
{
    EXPECT_EQ(ok("set_auto_sync_enabled", { { "enabled", false } }), json(nullptr));
    EXPECT_EQ(ok("get_auto_sync_enabled"), json(false));
    // An empty value is stored as such: from here on the last sync time reads as "" and no longer
    // as null, both through its own command and in init_database.
    EXPECT_EQ(ok("save_setting", { { "key", "last_sync_at" }, { "value", "" } }), json(nullptr));
    EXPECT_EQ(ok("save_setting", { { "key", "showSongNumber" }, { "value", "false" } }), json(nullptr));
    EXPECT_EQ(ok("get_last_sync_time"), json(""));
    auto init = ok("init_database");
    // The boolean command stores its flag as the text "false" under auto_sync_enabled, next to the
    // settings saved by key.
    EXPECT_EQ(init["settings"].dump(), "{\"auto_sync_enabled\":\"false\",\"last_sync_at\":\"\",\"showSongNumber\":\"false\"}");
    EXPECT_EQ(init["lastSyncAt"], json(""));
    EXPECT_EQ(init["autoSyncEnabled"], json(false));
    EXPECT_EQ(ok("set_auto_sync_enabled", { { "enabled", true } }), json(nullptr));
    EXPECT_EQ(ok("get_auto_sync_enabled"), json(true));

    EXPECT_EQ(error("save_setting", { { "key", "a" } }), "command save_setting missing required key value");
    // The text "false" is not converted to a boolean; the argument is refused and the message
    // names the type found.
    EXPECT_EQ(error("set_auto_sync_enabled", { { "enabled", "false" } }),
        "invalid args `enabled` for command `set_auto_sync_enabled`: invalid type: string \"false\", expected a boolean");
}

TEST_F(LibraryCommands, EditingAndSearching)
{
    // The title is sent with spaces around it and is found without them further down. No number is
    // given, which must work just like the null in the next call.
    EXPECT_EQ(ok("add_song", { { "title", " Coração Valente " }, { "content", "Deus é fiel" }, { "collectionName", "CIA" } }),
        json(nullptr));
    // Clashes although its plain letters differ in case from the stored title; ç and ã are written
    // the same in both. The message repeats the title as it was sent.
    EXPECT_EQ(error("add_song",
                  { { "title", "CORAçãO VALENTE" }, { "content", "x" }, { "collectionName", "CIA" }, { "number", nullptr } }),
        "Já existe um louvor com o título 'CORAçãO VALENTE' nesta coleção");
    // This title also differs in the case of its accented letters and has a number, and it is
    // accepted as a second song in the same collection.
    EXPECT_EQ(ok("add_song", { { "title", "CORAÇÃO VALENTE" }, { "content", "x" }, { "collectionName", "CIA" }, { "number", 3 } }),
        json(nullptr));
    auto found = ok("search_songs", { { "query", "coracao valente" }, { "category", "Todas" } });
    ASSERT_EQ(found["total_count"], 2);
    // Both titles equal the query once folded; the numbered one comes first.
    EXPECT_EQ(found["songs"][0]["title"], "CORAÇÃO VALENTE");
    EXPECT_EQ(found["songs"][1]["title"], "Coração Valente");
    int64_t id = found["songs"][1]["id"];
    // "Novas" does not exist yet: moving the song there creates it, as the collection list at the
    // end shows.
    EXPECT_EQ(ok("update_song",
                  { { "id", id }, { "newTitle", "Coração Valente" }, { "content", "novo" }, { "collectionName", "Novas" } }),
        json(nullptr));
    EXPECT_EQ(ok("delete_song", { { "id", id } }), json(nullptr));
    EXPECT_EQ(error("delete_song", { { "id", id } }), "Louvor com id " + std::to_string(id) + " não encontrado");
    EXPECT_EQ(error("update_song", { { "id", "1" }, { "newTitle", "x" }, { "content", "x" }, { "collectionName", "x" } }),
        "invalid args `id` for command `update_song`: invalid type: string \"1\", expected i64");
    auto init = ok("init_database");
    // CIA keeps the numbered song. Novas stays in the list with a count of 0 although its one song
    // was deleted, so emptying a collection does not remove it.
    EXPECT_EQ(init["collections"].dump(),
        "[{\"name\":\"Avulsos\",\"song_count\":0},{\"name\":\"CIA\",\"song_count\":1},"
        "{\"name\":\"Coletânea\",\"song_count\":0},{\"name\":\"Novas\",\"song_count\":0}]");
}

TEST_F(LibraryCommands, SearchPagingDefaultsAndCap)
{
    // Writes straight to the database under its lock instead of sending 620 commands. TRY_VOID
    // hands the first error back out of the lambda, so ASSERT_TRUE sees it.
    ASSERT_TRUE(context.db->with_db([](db::sqlite::Connection& conn) -> VoidResult {
        for (int i = 0; i < 620; ++i)
            TRY_VOID(db::songs::add_song(conn, "Louvor " + std::to_string(i), "letra comum", "Avulsos", i));
        return {};
    }));
    struct Case {
        const char* name;
        json args;
        size_t page;
        // Songs are numbered from 0 upwards, so the first number on a page equals the offset. It
        // is not read when the page is empty.
        int64_t first_number;
    };
    // Without a limit, or with null, a page has 100 songs, and no page exceeds 500. The largest
    // u32 with offset 200 gives 620 - 200 = 420, which is below that cap. A limit of 0 means an
    // empty page, not the default.
    const Case cases[] = {
        { "absent limit and offset", { { "query", "" }, { "category", "Todas" } }, 100, 0 },
        { "null limit and offset", { { "query", "" }, { "category", "Todas" }, { "limit", nullptr }, { "offset", nullptr } }, 100, 0 },
        { "limit above the cap", { { "query", "" }, { "category", "Todas" }, { "limit", 1000 } }, 500, 0 },
        { "largest limit and an offset", { { "query", "letra" }, { "category", "Todas" }, { "limit", 4294967295u }, { "offset", 200 } }, 420, 200 },
        { "limit 0", { { "query", "1" }, { "category", "Todas" }, { "limit", 0 } }, 0, -1 },
    };
    for (const auto& c : cases) {
        auto result = ok("search_songs", c.args);
        ASSERT_EQ(result["songs"].size(), c.page) << c.name;
        if (c.page) {
            EXPECT_EQ(result["songs"][0]["number"], c.first_number) << c.name;
        }
    }
    // A negative limit is refused while the arguments are read; it is neither clamped nor wrapped
    // to a large number.
    EXPECT_EQ(error("search_songs", { { "query", "" }, { "category", "Todas" }, { "limit", -1 } }),
        "invalid args `limit` for command `search_songs`: invalid value: integer `-1`, expected u32");
}

TEST_F(LibraryCommands, PoisonedLockAnswersTheSameTextEverywhere)
{
    // Done after SetUp, which needs a working lock. The arguments below are well formed, so the
    // error must come from the lock and not from argument checks; song 1 does not exist, yet
    // delete_song must report the lock first.
    context.db->poison_for_tests();
    const std::pair<const char*, json> calls[] = {
        { "init_database", json::object() },
        { "search_songs", { { "query", "x" }, { "category", "Todas" } } },
        { "add_song", { { "title", "a" }, { "content", "b" }, { "collectionName", "c" } } },
        { "update_song", { { "id", 1 }, { "newTitle", "a" }, { "content", "b" }, { "collectionName", "c" } } },
        { "delete_song", { { "id", 1 } } },
        { "save_setting", { { "key", "a" }, { "value", "b" } } },
        { "get_last_sync_time", json::object() },
        { "set_auto_sync_enabled", { { "enabled", true } } },
        { "get_auto_sync_enabled", json::object() },
    };
    for (const auto& [name, args] : calls)
        EXPECT_EQ(error(name, args), "Erro ao acessar banco: poisoned lock: another task failed inside") << name;
}

}
