/*
 * Calls the program's commands by name through the dispatcher, with JSON arguments, and checks the
 * JSON or the exact error text that comes back. A fake shell stands in for the desktop, and each
 * test gets its own context. The context starts without a database, so a test that needs one opens
 * it first. Some tests poison a shared state at their end, after the checks that need it working.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/projection.hpp"
#include "app/runtime.hpp"
#include "diag/action_log.hpp"
#include "diag/spike_stats.hpp"
#include "projection_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

// The order of the members matters: context is built from shell and runtime, and dispatcher from
// context, so each must be declared after what it uses. The runtime is shut down in TearDown,
// while all of them still exist.
struct CoreCommands : ::testing::Test {
    test::TempDir dir;
    test::FakeShell shell;
    app::Runtime runtime { 1, 1 };
    app::AppContext context { shell, runtime, config::BuildSettings::defaults() };
    app::Dispatcher dispatcher { context, app::command_table() };

    void SetUp() override { context.action_log = std::make_shared<diag::ActionLogState>(); }
    void TearDown() override { runtime.shutdown(); }

    Result<json> call(const std::string& name, const json& args = json::object()) { return dispatcher.call_blocking(name, args); }
};

TEST_F(CoreCommands, FixedAnswers)
{
    struct Case {
        const char* name;
        json args;
        bool ok;
        std::string expected; // the result's JSON, or the error text
    };
    // Some commands appear twice to fix the order of the checks. spike_start with intervalMs as a
    // string reports the wrong type, not "debug-only", and a missing signatureUrl is reported
    // before the Windows-only refusal; so arguments are decoded before the command's own answer.
    const Case cases[] = {
        { "get_platform", json::object(), true, "\"linux-x86_64\"" },
        { "cleanup_old_exe", json::object(), true, "null" },
        { "spike_start", json { { "mode", "burst" }, { "intervalMs", 10 }, { "durationS", 5 } }, false, "spike is debug-only" },
        { "spike_start", json { { "mode", "burst" }, { "intervalMs", "10" }, { "durationS", 5 } }, false,
            "invalid args `intervalMs` for command `spike_start`: invalid type: string \"10\", expected u64" },
        { "download_and_replace_exe", json { { "url", "u" }, { "signatureUrl", "s" } }, false, "download_and_replace_exe disponivel apenas no Windows" },
        { "download_and_replace_exe", json { { "url", "u" } }, false, "command download_and_replace_exe missing required key signatureUrl" },
        { "launch_and_exit", json { { "exePath", "/x" } }, false, "launch_and_exit disponivel apenas no Windows" },
        { "launch_and_exit", json::object(), false, "command launch_and_exit missing required key exePath" },
        { "mount_and_open_dmg", json { { "path", "/x.dmg" } }, false, "mount_and_open_dmg disponivel apenas no macOS" },
        { "guide_section_exists", json { { "url", "https://outro.invalid/guia/x" } }, true, "false" },
        { "get_current_slide", json::object(), true, "null" },
        { "close_projection", json { { "request", "7" } }, false,
            "invalid args `request` for command `close_projection`: invalid type: string \"7\", expected u64" },
        { "track_event", json { { "eventType", "app_opened" } }, false, "Erro ao acessar banco: banco de dados não inicializado" },
    };
    for (const auto& c : cases) {
        auto result = call(c.name, c.args);
        // A result of the wrong kind ends the test, while a wrong text only marks the row and lets
        // the next ones run.
        ASSERT_EQ(result.has_value(), c.ok) << c.name << " " << c.args.dump() << ": " << (result ? result->dump() : result.error());
        EXPECT_EQ(result ? result->dump() : result.error(), c.expected) << c.name << " " << c.args.dump();
    }
}

TEST_F(CoreCommands, MonitorsComeFromTheShell)
{
    EXPECT_EQ(call("get_monitors")->dump(), "[]");
    // A monitor without a name is called after its index, counted from 0, while its label counts
    // from 1: "monitor-0" and "Monitor 1".
    shell.monitors = { { std::nullopt, 0, 0, 1280, 720, 1.0 } };
    EXPECT_EQ(call("get_monitors")->dump(),
        R"j([{"name":"monitor-0","label":"Monitor 1 (1280x720)","width":1280,"height":720,"scale_factor":1.0,"position_x":0,"position_y":0}])j");
    shell.fail_monitors = true;
    auto failed = call("get_monitors");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "monitores indisponíveis");
}

TEST_F(CoreCommands, ASlideWithoutWindowIsKeptForTheNextPage)
{
    // Only some of the slide's fields are sent, in camelCase. The kept slide still comes back with
    // all 24 keys, in snake_case and beginning with title, which the ordered JSON type lets the
    // test see.
    auto projected = call("project_slide", json { { "monitor", "HDMI-1" }, { "title", "T" }, { "content", "C" }, { "itemType", "song" }, { "titleSize", 11 } });
    ASSERT_TRUE(projected) << projected.error();
    EXPECT_TRUE(projected->is_null());
    auto current = call("get_current_slide");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->size(), 24u);
    EXPECT_EQ(current->begin().key(), "title");
    // The integer 11 went in; the field holds a floating-point number, so it is written as 11.0.
    EXPECT_EQ((*current)["title_size"].dump(), "11.0");
    ASSERT_TRUE(call("close_projection"));
    EXPECT_EQ(call("get_current_slide")->dump(), "null");
    ASSERT_TRUE(call("reset_projection_window"));
}

TEST_F(CoreCommands, TheActionLogRecordsAndRefusesWhenPoisoned)
{
    ASSERT_TRUE(call("log_action", json { { "action", "select_song" }, { "details", R"({"id":1})" } }));
    ASSERT_TRUE(call("log_action", json { { "action", "navigate_tab" }, { "details", nullptr } }));
    // Leaving details out and sending null are both accepted, and both are stored as an empty
    // text.
    ASSERT_TRUE(call("log_action", json { { "action", "x" } }));
    auto entries = context.action_log->snapshot_nowait();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].details, R"({"id":1})");
    EXPECT_EQ(entries[1].details, "");
    EXPECT_EQ(entries[2].details, "");

    // Poisoning comes last because the log refuses entries from here on.
    context.action_log->handle()->poison();
    auto refused = call("log_action", json { { "action", "y" } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Erro ao acessar action log: poisoned lock: another task failed inside");
}

TEST_F(CoreCommands, TrackEventBuffersARow)
{
    // The fixture leaves db unset, which is why FixedAnswers expects the "não inicializado" error
    // from the same command.
    context.db = test::open_test_database(dir.path());
    // The payload is deliberately not JSON: it is stored as the text it is, without being parsed,
    // while a null payload becomes an SQL NULL.
    ASSERT_TRUE(call("track_event", json { { "eventType", "app_opened" }, { "payload", "não é JSON" } }));
    ASSERT_TRUE(call("track_event", json { { "eventType", "app_closed" }, { "payload", nullptr } }));
    auto rows = context.db->with_db([](db::sqlite::Connection& conn) -> Result<std::vector<json>> {
        auto st = TRY(db::sqlite::Statement::prepare(conn, "SELECT event_id, event_type, payload, sent FROM telemetry_events ORDER BY id"));
        std::vector<json> out;
        while (TRY(st.step()))
            out.push_back(json { st.text(0), st.text(1), st.is_null(2) ? json(nullptr) : json(st.text(2)), st.int64(3) });
        return out;
    });
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0][1], "app_opened");
    EXPECT_EQ((*rows)[0][2], "não é JSON");
    EXPECT_TRUE((*rows)[1][2].is_null());
    EXPECT_EQ((*rows)[0][3], 0);
    std::string id = (*rows)[0][0];
    ASSERT_EQ(id.size(), 36u);
    // In the hyphenated form the version digit follows 8 + 1 + 4 + 1 characters, so it is at index
    // 14.
    EXPECT_EQ(id[14], '4');

    context.db->poison_for_tests();
    auto refused = call("track_event", json { { "eventType", "x" } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Erro ao acessar banco: poisoned lock: another task failed inside");
}

TEST_F(CoreCommands, SpikeReportAddsALatencySample)
{
    // Milliseconds since 1970, the unit of sentMs. A report dated one second back must give a
    // sample of at least 1000; the upper bound of a minute leaves room for a slow machine.
    double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(call("spike_report", json { { "sentMs", now_ms - 1000 } }));
    ASSERT_TRUE(call("spike_report", json { { "sentMs", now_ms + 600000 } }));
    auto samples = context.spike_stats->samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_GE(samples[0], 1000.0);
    EXPECT_LT(samples[0], 60000.0);
    EXPECT_LT(samples[1], 0.0) << "a time in the future gives a negative sample";

    // A poisoned list drops the sample without an error.
    context.spike_stats->poison_for_tests();
    auto dropped = call("spike_report", json { { "sentMs", now_ms } });
    ASSERT_TRUE(dropped) << dropped.error();
    EXPECT_TRUE(dropped->is_null());
}

TEST_F(CoreCommands, SystemFontsAreAList)
{
    // The fonts depend on the machine, so only the shape of the answer is checked.
    auto fonts = call("list_system_fonts");
    ASSERT_TRUE(fonts) << fonts.error();
    EXPECT_TRUE(fonts->is_array());
}

}
