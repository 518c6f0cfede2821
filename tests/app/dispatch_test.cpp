/*
 * Sends named commands with JSON arguments through app::Dispatcher and compares the answers,
 * mostly by exact error text, with what the caller should receive. The fixture supplies a context
 * and a blocking `call` that turns the reply callback into a return value. Some tests register a
 * small command of their own and one loads the real command table, while the last skips the
 * dispatcher and decodes with shell::Args directly.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "diag/action_log.hpp"
#include "shell/headless_shell.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using json = nlohmann::ordered_json;

struct DispatchFixture : ::testing::Test {
    // Declaration order matters: `context` is built from `shell` and `runtime`, so both must stand
    // above it. Members are destroyed in reverse, so the context goes first.
    shell::HeadlessShell shell { "/nonexistent" };
    app::Runtime runtime { 1, 2 };
    app::AppContext context { shell, runtime, config::BuildSettings::defaults() };

    Result<json> call(app::Dispatcher& dispatcher, const std::string& name, const json& args)
    {
        // The reply may arrive before dispatch returns or later from another thread; get() covers
        // both by blocking until set_value runs. The lambda holds the local promise by reference,
        // so this function must not return before the reply. A command that never replied would
        // hang the test, and a second set_value would throw.
        std::promise<Result<json>> promise;
        auto future = promise.get_future();
        dispatcher.dispatch(name, args, app::Reply([&](Result<json> r) { promise.set_value(std::move(r)); }));
        return future.get();
    }
};

app::CommandSpec echo_command(app::CommandMode mode)
{
    return { "echo", mode, [](app::AppContext&, const shell::Args& args) -> Result<json> {
                // The first failing read ends the handler, so the order id, limit, text decides
                // which error is reported when several arguments are bad.
                auto id = TRY(args.required<int64_t>("id"));
                auto limit = TRY(args.optional<uint32_t>("limit"));
                auto text = TRY(args.required<std::string>("text"));
                return json { { "id", id }, { "limit", limit ? json(*limit) : json(nullptr) }, { "text", text } };
            } };
}

TEST_F(DispatchFixture, TextsOfTheDispatchErrorsAreExact)
{
    struct Case {
        const char* name;
        json args;
        const char* expected;
    };
    // Names match by exact case, so "Echo" is unknown. A fraction is refused rather than cut to 1,
    // and -1 is an integer but outside u32, hence "invalid value" instead of "invalid type". A
    // null for the required `text` is a type error, not a missing key. An array in place of the
    // object is blamed on `args` as a whole.
    const Case cases[] = {
        { "nope", json::object(), "Command nope not found" },
        { "Echo", json::object(), "Command Echo not found" },
        { "echo", json { { "text", "a" } }, "command echo missing required key id" },
        { "echo", json { { "id", "12" }, { "text", "a" } }, "invalid args `id` for command `echo`: invalid type: string \"12\", expected i64" },
        { "echo", json { { "id", 1.5 }, { "text", "a" } }, "invalid args `id` for command `echo`: invalid type: floating point `1.5`, expected i64" },
        { "echo", json { { "id", 1 }, { "limit", -1 }, { "text", "a" } }, "invalid args `limit` for command `echo`: invalid value: integer `-1`, expected u32" },
        { "echo", json { { "id", 1 }, { "text", nullptr } }, "invalid args `text` for command `echo`: invalid type: null, expected a string" },
        { "echo", json::array(), "invalid args `args` for command `echo`: invalid type: sequence, expected a map" },
    };
    // Both modes must give identical texts, so the error cannot depend on how the handler is
    // scheduled.
    for (auto mode : { app::CommandMode::Sync, app::CommandMode::Async }) {
        app::Dispatcher dispatcher(context, { echo_command(mode) });
        for (const auto& c : cases) {
            auto result = call(dispatcher, c.name, c.args);
            ASSERT_FALSE(result) << c.name << " " << c.args.dump();
            EXPECT_EQ(result.error(), c.expected) << c.args.dump();
        }
    }
}

TEST_F(DispatchFixture, OptionalKeysMayBeAbsentOrNullAndExtraKeysAreIgnored)
{
    app::Dispatcher dispatcher(context, { echo_command(app::CommandMode::Sync) });
    for (json args : { json { { "id", 7 }, { "text", "x" } }, json { { "id", 7 }, { "text", "x" }, { "limit", nullptr }, { "other", true } } }) {
        auto result = call(dispatcher, "echo", args);
        ASSERT_TRUE(result) << result.error();
        // An absent limit and a null one both come back as null. ordered_json compares objects in
        // key order, so the expected keys follow the handler's order: id, limit, text.
        EXPECT_EQ(*result, (json { { "id", 7 }, { "limit", nullptr }, { "text", "x" } }));
    }
}

TEST_F(DispatchFixture, AnExceptionInACommandIsAnsweredAndTheDispatcherGoesOn)
{
    std::string recorded;
    app::Dispatcher dispatcher(context, { { "boom", app::CommandMode::Async, [](app::AppContext&, const shell::Args&) -> Result<json> { throw std::runtime_error("falhou"); } } });
    // `recorded` is read as soon as `call` returns, so the hook has to run before the reply is
    // sent.
    dispatcher.set_exception_hook([&](std::string_view name, std::string_view what) { recorded = std::string(name) + ":" + std::string(what); });
    auto result = call(dispatcher, "boom", json::object());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("falhou"), std::string::npos);
    EXPECT_EQ(recorded, "boom:falhou");
}

TEST_F(DispatchFixture, TheRealTableDecodesArgumentsBeforeRunning)
{
    app::Dispatcher dispatcher(context, app::command_table());
    context.action_log = std::make_shared<diag::ActionLogState>();
    struct Case {
        // `row` labels a failure, since several rows share a command name. `expected` is compared
        // with dump(), so a string result keeps its JSON quotes; the get_platform row therefore
        // holds only on x86-64 Linux.
        const char* row;
        const char* name;
        json args;
        bool ok;
        std::string expected; // result JSON or error text
    };
    const Case cases[] = {
        { "unknown name", "get_monitor", json::object(), false, "Command get_monitor not found" },
        { "other letter case", "Get_monitors", json::object(), false, "Command Get_monitors not found" },
        { "missing key", "project_slide", json { { "title", "T" } }, false, "command project_slide missing required key monitor" },
        { "string where an integer goes", "spike_start", json { { "mode", "m" }, { "intervalMs", "5" }, { "durationS", 1 } }, false,
            "invalid args `intervalMs` for command `spike_start`: invalid type: string \"5\", expected u64" },
        { "negative unsigned", "spike_start", json { { "mode", "m" }, { "intervalMs", 5 }, { "durationS", -1 } }, false,
            "invalid args `durationS` for command `spike_start`: invalid value: integer `-1`, expected u64" },
        { "optional key absent", "log_action", json { { "action", "a" } }, true, "null" },
        { "optional key null", "log_action", json { { "action", "a" }, { "details", nullptr } }, true, "null" },
        { "optional key of the wrong type", "log_action", json { { "action", "a" }, { "details", 3 } }, false,
            "invalid args `details` for command `log_action`: invalid type: integer `3`, expected a string" },
        { "extra keys ignored", "get_platform", json { { "whatever", true } }, true, "\"linux-x86_64\"" },
        { "arguments not an object", "log_action", json::array({ "a" }), false,
            "invalid args `args` for command `log_action`: invalid type: sequence, expected a map" },
    };
    for (const auto& c : cases) {
        auto result = call(dispatcher, c.name, c.args);
        // The success flag is checked first, so that an error whose text happens to equal the
        // expected JSON cannot pass.
        ASSERT_EQ(result.has_value(), c.ok) << c.row << ": " << (result ? result->dump() : result.error());
        EXPECT_EQ(result ? result->dump() : result.error(), c.expected) << c.row;
    }
}

TEST_F(DispatchFixture, AnyJsonArgumentTakesEveryJsonType)
{
    // With json as the target type, a null that is present counts as a value; only an absent key
    // is reported as missing.
    for (json value : { json(nullptr), json::array({ 1, "a" }), json { { "status", "ok" } }, json(3), json("x"), json(false) }) {
        json args = { { "result", value } };
        auto decoded = shell::Args(args, "remote_ack").required<json>("result");
        ASSERT_TRUE(decoded) << value.dump();
        EXPECT_EQ(*decoded, value);
    }
    json absent = json::object();
    auto missing = shell::Args(absent, "remote_ack").required<json>("result");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "command remote_ack missing required key result");
}

}
