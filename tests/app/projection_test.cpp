#include "app/projection.hpp"
#include "projection_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using app::ProjectionPayload;

// The back end with a fake shell, a manual clock and a database file of its
// own; a table of cases builds one per case.
struct Rig {
    test::TempDir dir;
    test::FakeShell shell;
    std::shared_ptr<test::ManualScheduler> clock = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<db::DbState> db = test::open_test_database(dir.path());
    app::ProjectionState projection { shell, clock, [this] { return db; } };

    Rig() { projection.register_listeners(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    static ProjectionPayload slide(const std::string& item_type = "song", const std::string& content = "Linha")
    {
        ProjectionPayload p;
        p.title = "Título";
        p.content = content;
        p.item_type = item_type;
        return p;
    }

    std::vector<json> updates() const
    {
        std::vector<json> out;
        for (const auto& e : shell.events_named("update_projection"))
            out.push_back(e.payload);
        return out;
    }

    bool shown() { return shell.window("projection") && shell.window("projection")->visible; }

    // A hidden window built by the console, standing on monitor "A" and ready.
    void console_window_on(const std::string& monitor)
    {
        shell.add_window("projection");
        projection.project_slide(monitor, slide("empty", ""));
        shell.fire("projection-ready");
        shell.emitted.clear();
        shell.requests.clear();
    }

    std::optional<std::string> persisted_monitor() { return test::stored_setting(*db, "last_projected_monitor"); }
};

struct ProjectionTest : ::testing::Test, Rig { };

TEST_F(ProjectionTest, FirstSlideWithoutWindowIsStoredAndPersistedOnly)
{
    projection.project_slide("HDMI-1", slide());
    EXPECT_TRUE(shell.emitted.empty());
    EXPECT_EQ(projection.current_monitor(), "HDMI-1");
    EXPECT_EQ(persisted_monitor(), "HDMI-1");
    auto current = projection.current_slide();
    ASSERT_TRUE(current && *current);
    EXPECT_EQ(app::to_json(**current), app::to_json(slide()));
    clock->advance(2s);
    EXPECT_TRUE(shell.emitted.empty());
}

TEST_F(ProjectionTest, EmptySlideAdoptsTheConsoleWindowAndNeverShowsIt)
{
    shell.add_window("projection");
    projection.project_slide("HDMI-1", slide("empty", ""));
    EXPECT_EQ(projection.current_monitor(), "HDMI-1");
    EXPECT_TRUE(updates().empty()) << "the page has not said it is ready";

    shell.fire("projection-ready");
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_FALSE(updates()[0].contains("token"));
    clock->advance(2s);
    EXPECT_EQ(updates().size(), 1u);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(projection.awaited_token());
}

TEST_F(ProjectionTest, HiddenWindowShowsOnlyWhenItsTokenIsPainted)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["token"], 1);
    EXPECT_FALSE(shown());

    struct Ack {
        json payload;
        bool shows;
    };
    const Ack acks[] = {
        { json { { "token", 0 } }, false },
        { json::object(), false },
        { json { { "token", -1 } }, false },
        { json { { "token", 1.5 } }, false },
        { json { { "token", "1" } }, false },
        { json::array({ 1 }), false },
        { json(nullptr), false },
        { json { { "token", 1 } }, true },
    };
    for (const auto& ack : acks) {
        shell.fire("projection-painted", ack.payload);
        EXPECT_EQ(shown(), ack.shows) << ack.payload.dump();
    }
    EXPECT_EQ(shell.requests, (std::vector<std::string> { "show projection", "fullscreen-on projection", "on-top-on projection", "focus projection" }));
    EXPECT_TRUE(shell.window("projection")->fullscreen);
    EXPECT_TRUE(shell.window("projection")->always_on_top);
    EXPECT_TRUE(shell.window("projection")->focused);
    EXPECT_FALSE(projection.awaited_token());

    auto stored = projection.current_slide();
    ASSERT_TRUE(stored && *stored);
    EXPECT_FALSE((*stored)->token) << "the stored slide carries no token";
}

TEST_F(ProjectionTest, ALaterTokenAcknowledgesAnEarlierOne)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    shell.fire("projection-painted", json { { "token", 7 } });
    EXPECT_TRUE(shown());
}

TEST_F(ProjectionTest, TwoSlidesToAHiddenWindowAwaitTheNewerToken)
{
    console_window_on("A");
    projection.project_slide("A", slide("song", "um"));
    clock->advance(100ms);
    projection.project_slide("A", slide("song", "dois"));
    ASSERT_EQ(updates().size(), 2u);
    EXPECT_EQ(updates()[0]["token"], 1);
    EXPECT_EQ(updates()[1]["token"], 2);

    shell.fire("projection-painted", json { { "token", 1 } });
    EXPECT_FALSE(shown()) << "the acknowledgement of the older token is ignored";
    shell.fire("projection-painted", json { { "token", 2 } });
    EXPECT_TRUE(shown());
}

TEST_F(ProjectionTest, OnlyTheNewestTokensFallbackShowsTheWindow)
{
    console_window_on("A");
    projection.project_slide("A", slide("song", "um"));
    clock->advance(100ms);
    projection.project_slide("A", slide("song", "dois"));
    clock->advance(600ms); // the first fallback (700 ms) has run
    EXPECT_FALSE(shown());
    EXPECT_EQ(projection.awaited_token(), 2u);
    clock->advance(99ms);
    EXPECT_FALSE(shown());
    clock->advance(1ms); // 700 ms after the second slide
    EXPECT_TRUE(shown());
    EXPECT_FALSE(projection.awaited_token());
}

TEST_F(ProjectionTest, WithoutAnyAcknowledgementTheWindowShowsAfter700ms)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    clock->advance(699ms);
    EXPECT_FALSE(shown());
    clock->advance(1ms);
    EXPECT_TRUE(shown());
    // A late acknowledgement does nothing more.
    shell.requests.clear();
    shell.fire("projection-painted", json { { "token", 1 } });
    EXPECT_TRUE(shell.requests.empty());
}

TEST_F(ProjectionTest, AVisibleWindowGetsThePayloadWithoutToken)
{
    console_window_on("A");
    shell.window("projection")->visible = true;
    projection.project_slide("A", slide());
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_FALSE(updates()[0].contains("token"));
    EXPECT_FALSE(projection.awaited_token());
    clock->advance(1s);
    EXPECT_TRUE(shell.requests.empty());
}

TEST_F(ProjectionTest, AFailedVisibilityQueryCountsAsHidden)
{
    console_window_on("A");
    shell.window("projection")->visible = true;
    shell.fail_visibility = true;
    projection.project_slide("A", slide());
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["token"], 1);
}

TEST_F(ProjectionTest, PayloadsBeforeReadyLeaveOnlyTheNewestSentOnce)
{
    shell.add_window("projection");
    projection.project_slide("A", slide("song", "um"));
    projection.project_slide("A", slide("song", "dois"));
    projection.project_slide("A", slide("song", "três"));
    EXPECT_TRUE(updates().empty());
    shell.fire("projection-ready");
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["content"], "três");
    clock->advance(1s);
    EXPECT_EQ(updates().size(), 1u) << "the fallbacks find nothing pending";
}

TEST_F(ProjectionTest, WithoutReadyTheFirstFallbackSendsTheNewestPayload)
{
    shell.add_window("projection");
    projection.project_slide("A", slide("song", "um"));
    clock->advance(100ms);
    projection.project_slide("A", slide("song", "dois"));
    clock->advance(100ms);
    projection.project_slide("A", slide("song", "três"));
    clock->advance(299ms);
    EXPECT_TRUE(updates().empty());
    clock->advance(1ms); // 500 ms after the first call
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["content"], "três");
    clock->advance(1s);
    EXPECT_EQ(updates().size(), 1u);
    EXPECT_FALSE(projection.is_ready()) << "the fallback does not change the ready flag";
}

TEST_F(ProjectionTest, TheReadyFallbackDropsThePayloadWhenTheWindowIsGone)
{
    shell.add_window("projection");
    projection.project_slide("A", slide());
    ASSERT_TRUE(shell.destroy("projection"));
    clock->advance(1s);
    EXPECT_TRUE(updates().empty());
}

TEST_F(ProjectionTest, AnotherMonitorDestroysTheWindowAndWaitsForANewOne)
{
    console_window_on("A");
    projection.project_slide("B", slide());
    EXPECT_FALSE(shell.window("projection"));
    EXPECT_EQ(projection.current_monitor(), "B");
    EXPECT_EQ(persisted_monitor(), "B");
    EXPECT_FALSE(projection.is_ready());
    EXPECT_TRUE(shell.emitted.empty()) << "nothing is sent to a page; the next page fetches the slide";
    auto current = projection.current_slide();
    ASSERT_TRUE(current && *current);
    EXPECT_EQ((*current)->content, "Linha");
    EXPECT_FALSE(projection.suppress_closed_event()) << "the destruction consumed the flag";

    // The console's new window is reused on B.
    shell.add_window("projection");
    shell.fire("projection-ready");
    projection.project_slide("B", slide());
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["token"], 1);
}

TEST_F(ProjectionTest, ProjectImageAdoptsAWindowOfUnknownMonitor)
{
    shell.add_window("projection");
    shell.fire("projection-ready");
    ProjectionPayload image;
    image.item_type = "image";
    image.is_image = true;
    image.image_path = "/tmp/a.png";
    image.transition = "fade";
    projection.project_image("HDMI-1", image);
    ASSERT_TRUE(shell.window("projection")) << "the window the console just created stays";
    EXPECT_EQ(projection.current_monitor(), "HDMI-1");
    EXPECT_EQ(persisted_monitor(), "HDMI-1");
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["token"], 1);
    EXPECT_EQ(updates()[0]["transition"], "fade");
    shell.fire("projection-painted", json { { "token", 1 } });
    EXPECT_TRUE(shown());
}

TEST_F(ProjectionTest, ProjectImageOnAnotherMonitorDestroysTheWindow)
{
    console_window_on("A");
    ProjectionPayload image;
    image.item_type = "image";
    image.is_image = true;
    image.image_path = "/tmp/a.png";
    projection.project_image("B", image);
    EXPECT_FALSE(shell.window("projection"));
    EXPECT_EQ(projection.current_monitor(), "B");
    EXPECT_TRUE(updates().empty());
}

TEST_F(ProjectionTest, ProjectImageToAVisibleWindowHasNoToken)
{
    console_window_on("A");
    shell.window("projection")->visible = true;
    ProjectionPayload image;
    image.item_type = "image";
    image.is_image = true;
    projection.project_image("A", image);
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_FALSE(updates()[0].contains("token"));
}

TEST_F(ProjectionTest, CloseHidesKeepsTheWindowAndClearsTheSlide)
{
    console_window_on("A");
    shell.window("projection")->visible = true;
    shell.window("projection")->fullscreen = true;
    shell.window("projection")->always_on_top = true;
    projection.project_slide("A", slide());
    shell.requests.clear();
    shell.emitted.clear();

    ASSERT_TRUE(projection.close_projection());
    // The page draws itself blank first; the window is hidden once it has.
    EXPECT_TRUE(shell.requests.empty());
    ASSERT_EQ(shell.events_named("projection-clear").size(), 1u);
    shell.fire("projection-cleared", shell.events_named("projection-clear")[0].payload);
    EXPECT_EQ(shell.requests, (std::vector<std::string> { "fullscreen-off projection", "on-top-off projection", "hide projection" }));
    ASSERT_TRUE(shell.window("projection"));
    EXPECT_FALSE(shown());
    auto current = projection.current_slide();
    ASSERT_TRUE(current);
    EXPECT_FALSE(*current);
    ASSERT_EQ(shell.events_named("projection-closed").size(), 1u);
    EXPECT_EQ(shell.events_named("projection-closed")[0].payload.dump(), R"({"reason":"hidden"})");
    EXPECT_EQ(projection.current_monitor(), "A");
    EXPECT_TRUE(projection.is_ready());
}

TEST_F(ProjectionTest, CloseHidesWithoutTheBlankPageAfterItsWaitUnlessASlideComesFirst)
{
    console_window_on("A");
    shell.window("projection")->visible = true;
    projection.project_slide("A", slide());
    ASSERT_TRUE(projection.close_projection());
    clock->advance(app::CLEAR_FALLBACK_DELAY - 1ms);
    EXPECT_TRUE(shown());
    clock->advance(1ms);
    EXPECT_FALSE(shown()) << "a page that never says it is blank must not keep the window up";

    shell.window("projection")->visible = true;
    ASSERT_TRUE(projection.close_projection());
    projection.project_slide("A", slide());
    shell.fire("projection-cleared", shell.events_named("projection-clear").back().payload);
    clock->advance(1s);
    EXPECT_TRUE(shown()) << "the slide of a new projection keeps the window";
}

// The console tags its own closes: it hears "projection-closed" only after the
// command's answer, and by then it may have started the next projection.
TEST_F(ProjectionTest, CloseNamesTheCallersRequestInItsEvent)
{
    ASSERT_TRUE(projection.close_projection(7));
    ASSERT_TRUE(projection.close_projection());
    auto closed = shell.events_named("projection-closed");
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].payload.dump(), R"({"reason":"hidden","request":7})");
    EXPECT_EQ(closed[1].payload.dump(), R"({"reason":"hidden"})");
}

// A slide still waiting for a page that has not said it is ready belongs to
// the projection the stop ended: the page must not get it once it is ready.
TEST_F(ProjectionTest, CloseDropsTheSlideWaitingForThePage)
{
    shell.add_window("projection");
    projection.project_slide("A", slide("song", "Antes da parada"));
    ASSERT_TRUE(projection.close_projection());
    shell.fire("projection-ready");
    clock->advance(2s);
    EXPECT_TRUE(updates().empty()) << updates().front().dump();
    EXPECT_FALSE(shown());
}

TEST_F(ProjectionTest, CloseWithoutWindowStillClearsAndReports)
{
    projection.project_slide("A", slide());
    ASSERT_TRUE(projection.close_projection());
    EXPECT_EQ(shell.events_named("projection-closed").size(), 1u);
    auto current = projection.current_slide();
    ASSERT_TRUE(current);
    EXPECT_FALSE(*current);
}

TEST_F(ProjectionTest, AFailedHideFailsCloseAndChangesNothing)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    shell.fail_hide = true;
    auto closed = projection.close_projection();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "falha ao esconder projection");
    auto current = projection.current_slide();
    ASSERT_TRUE(current && *current);
    EXPECT_TRUE(shell.events_named("projection-closed").empty());
}

TEST_F(ProjectionTest, CloseWithin700msKeepsTheWindowHidden)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    clock->advance(300ms);
    ASSERT_TRUE(projection.close_projection());
    clock->advance(1s);
    EXPECT_FALSE(shown()) << "the fallback must not show a window the operator closed";
    shell.fire("projection-painted", json { { "token", 1 } });
    EXPECT_FALSE(shown()) << "nor a late acknowledgement";
}

TEST_F(ProjectionTest, ResetWithin700msDoesNotShowTheNextWindow)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    clock->advance(200ms);
    projection.reset_projection_window();
    EXPECT_FALSE(shell.window("projection"));
    shell.add_window("projection"); // the console builds one on the new monitor
    clock->advance(1s);
    EXPECT_FALSE(shown());
    shell.fire("projection-painted", json { { "token", 1 } });
    EXPECT_FALSE(shown());
}

TEST_F(ProjectionTest, ADestroyedWindowDropsTheAwaitedToken)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    ASSERT_TRUE(shell.destroy("projection"));
    EXPECT_FALSE(projection.awaited_token());
    shell.add_window("projection");
    clock->advance(1s);
    EXPECT_FALSE(shown());
}

TEST_F(ProjectionTest, ResetForgetsMonitorAndReadinessButKeepsTheSlide)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    projection.reset_projection_window();
    EXPECT_FALSE(shell.window("projection"));
    EXPECT_EQ(projection.current_monitor(), "");
    EXPECT_FALSE(projection.is_ready());
    EXPECT_TRUE(shell.events_named("projection-closed").empty());
    auto current = projection.current_slide();
    ASSERT_TRUE(current && *current);

    // Without a window it only empties the state.
    projection.reset_projection_window();
    EXPECT_EQ(projection.current_monitor(), "");
}

TEST_F(ProjectionTest, PrewarmBuildsAHiddenWindowOnTheLastMonitor)
{
    db->with_db([](db::sqlite::Connection& conn) { return db::settings::set_setting(conn, "last_projected_monitor", "HDMI-2"); }).value();
    shell.monitors = {
        { "eDP-1", 0, 0, 1920, 1080, 1.0 },
        { "HDMI-2", 1920, 0, 2560, 1440, 2.0 },
    };
    ASSERT_TRUE(projection.prewarm_projection());
    auto* w = shell.window("projection");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "index.html#/projection");
    EXPECT_EQ(w->options.title, "Orvalen — Projeção");
    EXPECT_FALSE(w->options.visible);
    EXPECT_FALSE(w->options.decorations);
    EXPECT_FALSE(w->options.resizable);
    EXPECT_FALSE(w->options.always_on_top);
    EXPECT_EQ(w->options.x, 960.0);
    EXPECT_EQ(w->options.y, 0.0);
    EXPECT_EQ(w->options.width, 1280.0);
    EXPECT_EQ(w->options.height, 720.0);
    EXPECT_EQ(projection.current_monitor(), "HDMI-2");
    EXPECT_FALSE(projection.is_ready());

    shell.requests.clear();
    ASSERT_TRUE(projection.prewarm_projection()) << "an existing window is left alone";
    EXPECT_TRUE(shell.requests.empty());
}

TEST_F(ProjectionTest, PrewarmWithoutKnownMonitorBuildsWithoutGeometry)
{
    struct Case {
        const char* name;
        std::optional<std::string> last;
        std::vector<shell::Monitor> monitors;
        bool fail_monitors;
        std::optional<std::string> expected_monitor;
    };
    const Case cases[] = {
        { "no stored monitor takes the first", std::nullopt, { { std::nullopt, 0, 0, 800, 600, 1.0 } }, false, "monitor-0" },
        { "stored name not present", "HDMI-9", { { "eDP-1", 0, 0, 800, 600, 1.0 } }, false, std::nullopt },
        { "no monitors", std::nullopt, {}, false, std::nullopt },
        { "monitor query fails", std::nullopt, {}, true, std::nullopt },
    };
    for (const auto& c : cases) {
        test::TempDir case_dir;
        test::FakeShell case_shell;
        auto case_db = test::open_test_database(case_dir.path());
        if (c.last)
            case_db->with_db([&](db::sqlite::Connection& conn) { return db::settings::set_setting(conn, "last_projected_monitor", *c.last); }).value();
        case_shell.monitors = c.monitors;
        case_shell.fail_monitors = c.fail_monitors;
        app::ProjectionState state(case_shell, clock, [&] { return case_db; });
        ASSERT_TRUE(state.prewarm_projection()) << c.name;
        auto* w = case_shell.window("projection");
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->options.x.has_value(), c.expected_monitor.has_value()) << c.name;
        EXPECT_EQ(w->options.width.has_value(), c.expected_monitor.has_value()) << c.name;
        EXPECT_EQ(state.current_monitor(), c.expected_monitor.value_or("")) << c.name;
    }
}

TEST_F(ProjectionTest, PrewarmReportsABuildFailure)
{
    shell.fail_create = true;
    auto built = projection.prewarm_projection();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "falha ao criar janela projection");
}

TEST_F(ProjectionTest, APrewarmedWindowReportsItsDestructionUnlessTheBackEndAskedForIt)
{
    shell.monitors = { { "eDP-1", 0, 0, 1920, 1080, 1.0 } };
    ASSERT_TRUE(projection.prewarm_projection());
    shell.fire("projection-ready");
    ASSERT_TRUE(projection.is_ready());

    // Destroyed by the back end itself: nothing reported.
    projection.reset_projection_window();
    EXPECT_TRUE(shell.events_named("projection-closed").empty());
    EXPECT_FALSE(projection.suppress_closed_event());

    // A later prewarmed window closed by someone else is reported again.
    ASSERT_TRUE(projection.prewarm_projection());
    shell.fire("projection-ready");
    ASSERT_TRUE(shell.destroy("projection"));
    auto closed = shell.events_named("projection-closed");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].payload.dump(), R"({"reason":"destroyed"})");
    EXPECT_EQ(projection.current_monitor(), "");
    EXPECT_FALSE(projection.is_ready());
}

TEST_F(ProjectionTest, AFailedMonitorWriteIsRecordedAsValidTelemetry)
{
    // A trigger makes the settings write fail with a text full of characters
    // that break naive JSON.
    db->with_db([](db::sqlite::Connection& conn) {
          return conn.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disco \"cheio\" em C:\\dados\n fim'); END;");
      })
        .value();
    projection.project_slide("HDMI-1", slide());
    EXPECT_EQ(projection.current_monitor(), "HDMI-1") << "the projection goes on";

    auto rows = db->with_db([](db::sqlite::Connection& conn) -> Result<std::vector<std::pair<std::string, std::string>>> {
        auto st = TRY(db::sqlite::Statement::prepare(conn, "SELECT event_type, payload FROM telemetry_events"));
        std::vector<std::pair<std::string, std::string>> out;
        while (TRY(st.step()))
            out.emplace_back(st.text(0), st.text(1));
        return out;
    });
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].first, "error");
    auto payload = json::parse((*rows)[0].second, nullptr, false);
    ASSERT_FALSE(payload.is_discarded()) << (*rows)[0].second;
    EXPECT_EQ(payload["source"], "projection.persistMonitor");
    EXPECT_EQ(payload["message"], "Erro ao salvar setting: disco \"cheio\" em C:\\dados\n fim");
}

TEST_F(ProjectionTest, APoisonedDatabaseSkipsPersisting)
{
    db->poison_for_tests();
    projection.project_slide("HDMI-1", slide());
    EXPECT_EQ(projection.current_monitor(), "HDMI-1");
}

TEST_F(ProjectionTest, APoisonedSlideLockFailsOnlyTheRead)
{
    projection.poison_current_slide_for_tests();
    auto current = projection.current_slide();
    ASSERT_FALSE(current);
    EXPECT_EQ(current.error(), "Failed to lock state");
    console_window_on("A");
    projection.project_slide("A", slide());
    EXPECT_EQ(updates().size(), 1u);
    ASSERT_TRUE(projection.close_projection());
}


// Only a projection the operator started is remembered for the next start: the
// console's start-up "empty" slide names the monitor it prepared its window
// on, which after a session at home is the console's own, and must neither
// store it nor replace the projector remembered from an earlier service.
TEST(ProjectionMemoryTest, OnlyWhatTheOperatorProjectsIsRememberedForTheNextStart)
{
    enum class Window { None, Console, OtherMonitor };
    struct Case {
        const char* name;
        std::optional<std::string> remembered;
        Window window;
        std::string item_type;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        { "empty slide adopting the console's window", std::nullopt, Window::Console, "empty", std::nullopt },
        { "empty slide before any window", std::nullopt, Window::None, "empty", std::nullopt },
        { "empty slide over a remembered projector", "HDMI-2", Window::Console, "empty", "HDMI-2" },
        { "empty slide replacing a window on another monitor", "HDMI-2", Window::OtherMonitor, "empty", "HDMI-2" },
        { "song adopting the console's window", std::nullopt, Window::Console, "song", "eDP-1" },
        { "song before any window", "HDMI-2", Window::None, "song", "eDP-1" },
        { "image adopting the console's window", "HDMI-2", Window::Console, "image", "eDP-1" },
    };
    for (const auto& c : cases) {
        Rig r;
        auto& shell = r.shell;
        auto& projection = r.projection;
        if (c.remembered)
            r.db->with_db([&](db::sqlite::Connection& conn) { return db::settings::set_setting(conn, "last_projected_monitor", *c.remembered); }).value();
        if (c.window == Window::OtherMonitor) {
            shell.add_window("projection");
            projection.project_slide("HDMI-2", Rig::slide("empty", ""));
        }
        if (c.window != Window::None)
            shell.add_window("projection");

        ProjectionPayload payload = Rig::slide(c.item_type, c.item_type == "empty" ? "" : "Linha");
        if (c.item_type == "image") {
            payload.is_image = true;
            payload.image_path = "/tmp/a.png";
            projection.project_image("eDP-1", payload);
        } else {
            projection.project_slide("eDP-1", payload);
        }
        EXPECT_EQ(projection.current_monitor(), "eDP-1") << c.name << ": the window's monitor is known all the same";
        EXPECT_EQ(r.persisted_monitor(), c.stored) << c.name;
    }
}

// The console's monitor A and the projector B.
struct MonitorRig : Rig {
    const shell::Monitor console { "A", 0, 0, 1920, 1080, 1.0 };
    const shell::Monitor projector { "B", 1920, 0, 1280, 720, 1.0 };

    MonitorRig() { shell.monitors = { console, projector }; }

    // A slide shown on the projector, B.
    void projecting()
    {
        console_window_on("B");
        projection.project_slide("B", slide());
        shell.fire("projection-painted", json { { "token", updates().back()["token"] } });
        ASSERT_TRUE(shown());
        shell.requests.clear();
        shell.emitted.clear();
    }
};

struct ProjectionMonitorTest : ::testing::Test, MonitorRig { };

// The window manager puts a full-screen window whose monitor has gone on the
// console's monitor and draws it there: the window leaves the screen first, and
// nothing shows it again until its monitor is back. The projection is paused,
// not ended.
TEST_F(ProjectionMonitorTest, TheWindowLeavesTheScreenWhenItsMonitorGoesAndShowsAgainOnlyOnceItIsBack)
{
    projecting();
    shell.remove_monitor(1);
    EXPECT_FALSE(shown());
    ASSERT_FALSE(shell.requests.empty());
    EXPECT_EQ(shell.requests.front(), "hide projection") << "off the screen before anything else is asked of it";
    EXPECT_FALSE(shell.window("projection")->fullscreen);
    EXPECT_FALSE(shell.window("projection")->always_on_top);
    EXPECT_TRUE(shell.events_named("projection-closed").empty()) << "paused, not ended";
    ASSERT_EQ(shell.events_named("monitors-changed").size(), 1u);
    EXPECT_EQ(shell.events_named("monitors-changed")[0].payload.dump(), "{}");
    EXPECT_EQ(shell.events_named("monitors-changed")[0].target, "") << "to every page";
    auto kept = projection.current_slide();
    ASSERT_TRUE(kept && *kept) << "the slide stays for the resume";

    // A slide for the lost monitor reaches the page but shows nothing.
    projection.project_slide("B", slide("song", "dois"));
    ASSERT_FALSE(updates().empty());
    EXPECT_EQ(updates().back()["content"], "dois");
    EXPECT_FALSE(updates().back().contains("token"));
    shell.fire("projection-painted", json { { "token", 99 } });
    clock->advance(2s);
    EXPECT_FALSE(shown());

    // Back: this side shows the newest slide again once painted.
    shell.add_monitor(projector);
    EXPECT_EQ(shell.events_named("monitors-changed").size(), 2u);
    ASSERT_TRUE(updates().back().contains("token"));
    EXPECT_EQ(updates().back()["content"], "dois");
    shell.fire("projection-painted", json { { "token", updates().back()["token"] } });
    EXPECT_TRUE(shown());
    EXPECT_TRUE(shell.events_named("projection-closed").empty());
}

// The console pauses on the back end's word and hears when the projection is
// back: the back end hid the window and holds what it showed, so it alone
// restores it, however short the drop-out and however many come in a row.
TEST(ProjectionDropOutTest, TheMonitorsReturnShowsWhatWasOnScreenOnce)
{
    struct Case {
        const char* name;
        std::function<void(MonitorRig&)> during; // between the loss and the return
        const char* shows; // the content shown after the return, or nullptr
    };
    const Case cases[] = {
        { "a drop-out", [](MonitorRig&) {}, "Linha" },
        { "a slide sent while it was out",
            [](MonitorRig& t) { t.projection.project_slide("B", Rig::slide("song", "dois")); }, "dois" },
        { "several in a row, each back before the page painted",
            [](MonitorRig& t) {
                for (int i = 0; i < 3; ++i) {
                    t.shell.add_monitor(t.projector);
                    t.shell.remove_monitor(1);
                }
            },
            "Linha" },
        { "a stop while it was out", [](MonitorRig& t) { ASSERT_TRUE(t.projection.close_projection(1)); }, nullptr },
    };
    for (const auto& c : cases) {
        MonitorRig t;
        t.projecting();
        t.shell.window("projection")->size.reset();
        t.shell.remove_monitor(1);
        ASSERT_EQ(t.shell.events_named("projection-paused").size(), 1u) << c.name;
        EXPECT_EQ(t.shell.events_named("projection-paused")[0].payload.dump(), R"({"monitor":"B"})") << c.name;
        c.during(t);
        t.shell.add_monitor(t.projector);
        auto resumed = t.shell.events_named("projection-resumed");
        ASSERT_FALSE(resumed.empty()) << c.name;
        EXPECT_EQ(resumed.back().payload["monitor"], "B") << c.name;
        EXPECT_EQ(resumed.back().payload["shown"], c.shows != nullptr) << c.name;
        if (c.shows) {
            // Sized and placed on the returned monitor before it is shown.
            ASSERT_TRUE(t.shell.window("projection")->size) << c.name;
            EXPECT_EQ(*t.shell.window("projection")->size, std::make_pair(1280.0, 720.0)) << c.name;
            EXPECT_EQ(t.shell.window("projection")->options.x, 1920.0) << c.name;
            ASSERT_TRUE(t.updates().back().contains("token")) << c.name;
            EXPECT_EQ(t.updates().back()["content"], c.shows) << c.name;
            t.shell.fire("projection-painted", json { { "token", t.updates().back()["token"] } });
            EXPECT_TRUE(t.shown()) << c.name;
            EXPECT_TRUE(t.shell.window("projection")->fullscreen) << c.name;
            EXPECT_TRUE(t.shell.window("projection")->always_on_top) << c.name;
        }
        t.clock->advance(2s);
        EXPECT_EQ(t.shown(), c.shows != nullptr) << c.name;
    }
}

// A start whose window had not been shown yet when the projector went (F5,
// then the cable) comes back with its monitor as a paused projection does.
TEST_F(ProjectionMonitorTest, AStartThatMetAnUnplugShowsOnTheReturn)
{
    console_window_on("B");
    projection.project_slide("B", slide("song", "início"));
    shell.remove_monitor(1);
    clock->advance(2s);
    EXPECT_FALSE(shown());
    shell.add_monitor(projector);
    EXPECT_EQ(updates().back()["content"], "início");
    shell.fire("projection-painted", json { { "token", updates().back()["token"] } });
    EXPECT_TRUE(shown());
}

// A tick of the clock for another monitor can overtake the console's move of
// the parked window: the window goes there, its page kept, and shows once
// painted.
TEST_F(ProjectionMonitorTest, ASendForAnotherMonitorMovesTheParkedWindowInsteadOfDestroyingIt)
{
    projecting();
    const shell::Monitor other { "C", 0, 1080, 1024, 768, 1.0 };
    shell.remove_monitor(1);
    shell.add_monitor(other);
    projection.project_slide("C", slide("clock", "10:00"));
    EXPECT_TRUE(shell.window("projection")) << "the window and its loaded page are kept";
    EXPECT_EQ(std::count(shell.requests.begin(), shell.requests.end(), "destroy projection"), 0);
    EXPECT_EQ(projection.current_monitor(), "C");
    EXPECT_EQ(shell.window("projection")->options.y, 1080.0);
    EXPECT_EQ(*shell.window("projection")->size, std::make_pair(1024.0, 768.0));
    ASSERT_TRUE(updates().back().contains("token"));
    shell.fire("projection-painted", json { { "token", updates().back()["token"] } });
    EXPECT_TRUE(shown());
}

// A send for another monitor (the projection going back to the projector the
// console moved it away from, a clock tick that overtook the console's move)
// takes a window whose page has loaded there: off the screen first, then on
// the new monitor once painted. Building it again left the projector dark for
// seconds on a slow machine.
TEST_F(ProjectionMonitorTest, ASendForAnotherMonitorTakesTheShownWindowThereWithItsPage)
{
    projecting();
    const shell::Monitor other { "C", 0, 1080, 1024, 768, 1.0 };
    shell.add_monitor(other);
    shell.requests.clear();
    for (const auto& target : { other, projector }) {
        const std::string name = target.name.value_or("");
        projection.project_slide(name, slide("song", name));
        EXPECT_EQ(std::count(shell.requests.begin(), shell.requests.end(), "destroy projection"), 0) << name;
        ASSERT_FALSE(shell.requests.empty()) << name;
        EXPECT_EQ(shell.requests.front(), "hide projection") << name << ": never dragged across in sight";
        EXPECT_FALSE(shown()) << name;
        EXPECT_EQ(projection.current_monitor(), name);
        auto* w = shell.window("projection");
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->options.x, target.x) << name;
        EXPECT_EQ(w->options.y, target.y) << name;
        EXPECT_EQ(*w->size, std::make_pair(double(target.width), double(target.height))) << name;
        ASSERT_TRUE(updates().back().contains("token")) << name;
        EXPECT_EQ(updates().back()["content"], name);
        shell.fire("projection-painted", json { { "token", updates().back()["token"] } });
        EXPECT_TRUE(shown() && w->fullscreen && w->always_on_top) << name;
        shell.requests.clear();
    }
}

// After every show (a first show, a restore after a replug in another mode or
// place, a move), the window manager may keep the window at a size or place
// it had before: the window is looked at and re-fitted to its monitor's
// rectangle within a second, and again if the window manager undoes that too.
TEST(ProjectionRectangleTest, EveryShowPutsTheWindowOnItsMonitorsRectangle)
{
    struct Case {
        const char* name;
        std::function<void(MonitorRig&)> show; // leaves the window awaiting its paint
        shell::Monitor target;
        int undone; // how many looks the window manager undoes
    };
    const shell::Monitor wide { "B", 1920, 0, 1920, 1080, 1.0 };
    const shell::Monitor below { "B", 0, 1080, 1280, 720, 1.0 };
    const shell::Monitor third { "C", 3200, 0, 1024, 768, 1.0 };
    auto replug = [](const shell::Monitor& back) {
        return [back](MonitorRig& t) {
            t.projecting();
            t.shell.remove_monitor(1);
            t.shell.add_monitor(back);
        };
    };
    const Case cases[] = {
        { "a replug in a new mode", replug(wide), wide, 1 },
        { "a replug below the console", replug(below), below, 1 },
        { "a replug, the first re-fit undone as well", replug(wide), wide, 2 },
        { "a first show", [](MonitorRig& t) {
             t.console_window_on("B");
             t.projection.project_slide("B", Rig::slide());
         },
            { "B", 1920, 0, 1280, 720, 1.0 }, 1 },
        { "a move to another monitor", [third](MonitorRig& t) {
             t.projecting();
             t.shell.add_monitor(third);
             t.projection.project_slide("C", Rig::slide());
         },
            third, 1 },
    };
    for (const auto& c : cases) {
        MonitorRig t;
        c.show(t);
        ASSERT_FALSE(t.updates().empty()) << c.name;
        ASSERT_TRUE(t.updates().back().contains("token")) << c.name;
        t.shell.fire("projection-painted", json { { "token", t.updates().back()["token"] } });
        ASSERT_TRUE(t.shown()) << c.name;
        auto* w = t.shell.window("projection");
        ASSERT_NE(w, nullptr) << c.name;
        auto covers = [&] {
            return w->options.x == double(c.target.x) && w->options.y == double(c.target.y) && w->options.width == double(c.target.width)
                && w->options.height == double(c.target.height);
        };
        for (int i = 0; i < c.undone; ++i) {
            // The window manager shows it elsewhere, at another size: over
            // the console, as large as the console's monitor.
            w->options.x = 0.0;
            w->options.y = 0.0;
            w->options.width = 1920.0;
            w->options.height = 1080.0;
            t.clock->advance(1s);
        }
        EXPECT_TRUE(covers()) << c.name << ": at " << w->options.x.value_or(-1) << "," << w->options.y.value_or(-1) << " "
                              << w->options.width.value_or(-1) << "x" << w->options.height.value_or(-1);
        EXPECT_TRUE(w->visible && w->fullscreen && w->always_on_top) << c.name;
        t.clock->advance(5s);
        EXPECT_TRUE(covers()) << c.name;
    }
}

// The window follows its monitor's rectangle: a new mode of the projector, or
// the projector moved to the other side of the console, re-fits the shown
// full-screen window, which the window manager leaves where it was.
TEST(ProjectionRectangleTest, TheShownWindowFollowsItsMonitorsNewRectangle)
{
    struct Case {
        const char* name;
        std::vector<shell::Monitor> after;
    };
    const Case cases[] = {
        { "a new mode", { { "A", 0, 0, 1920, 1080, 1.0 }, { "B", 1920, 0, 1920, 1080, 1.0 } } },
        { "moved to the left of the console", { { "A", 1280, 0, 1920, 1080, 1.0 }, { "B", 0, 0, 1280, 720, 1.0 } } },
    };
    for (const auto& c : cases) {
        MonitorRig t;
        t.projecting();
        t.shell.monitors[0] = c.after[0];
        t.shell.resize_monitor(1, c.after[1]);
        t.shell.run_posted();
        const auto& b = c.after[1];
        auto* w = t.shell.window("projection");
        EXPECT_EQ(w->options.x, b.x) << c.name;
        EXPECT_EQ(w->options.y, b.y) << c.name;
        EXPECT_EQ(w->options.width, b.width) << c.name;
        EXPECT_EQ(w->options.height, b.height) << c.name;
        EXPECT_TRUE(w->visible && w->fullscreen && w->always_on_top) << c.name;
        EXPECT_EQ(t.shell.events_named("monitors-changed").size(), 1u) << c.name;
    }
}

// A drop-out so short that the window system drove the output again when the
// shell asked: nothing was hidden, but the window manager may have moved the
// full-screen window onto the console's monitor meanwhile. The return puts it
// back.
TEST_F(ProjectionMonitorTest, AMonitorBackBeforeItWasTakenForGoneGetsItsWindowBack)
{
    projecting();
    auto* w = shell.window("projection");
    w->options.x = 0.0;
    w->options.y = 0.0;
    shell.report_monitor_change({ false, "B" });
    shell.run_posted();
    EXPECT_EQ(w->options.x, 1920.0);
    EXPECT_EQ(w->options.width, 1280.0);
    EXPECT_TRUE(w->visible && w->fullscreen && w->always_on_top);
}

// Whatever the window manager does after a show (keep-above or full screen
// dropped, as seen after a resume), the window is full screen and on top
// within a second.
TEST_F(ProjectionMonitorTest, FullScreenAndKeepAboveAreAskedAgainIfTheWindowManagerDropsThem)
{
    projecting();
    shell.remove_monitor(1);
    shell.add_monitor(projector);
    projection.project_slide("B", slide("song", "dois"));
    shell.fire("projection-painted", json { { "token", updates().back()["token"] } });
    ASSERT_TRUE(shown());
    shell.window("projection")->always_on_top = false;
    shell.window("projection")->fullscreen = false;
    clock->advance(1s);
    EXPECT_TRUE(shell.window("projection")->always_on_top);
    EXPECT_TRUE(shell.window("projection")->fullscreen);
}

TEST_F(ProjectionMonitorTest, AnAwaitedShowIsDroppedWhenTheMonitorGoes)
{
    console_window_on("B");
    projection.project_slide("B", slide());
    ASSERT_TRUE(projection.awaited_token());
    shell.remove_monitor(1);
    EXPECT_FALSE(projection.awaited_token());
    shell.fire("projection-painted", json { { "token", 1 } });
    clock->advance(2s);
    EXPECT_FALSE(shown()) << "neither the acknowledgement nor the fallback maps it on the console's monitor";
}

// Only the removal of the monitor the window stands on, one that the monitor
// list no longer names, takes the projection off the screen.
TEST(ProjectionMonitorChangeTest, AnyOtherMonitorChangeLeavesTheProjectionOnScreen)
{
    struct Case {
        const char* name;
        std::function<void(MonitorRig&)> change;
    };
    const Case cases[] = {
        { "another monitor removed", [](MonitorRig& t) { t.shell.remove_monitor(0); } },
        { "a removal of B while the list still names it",
            [](MonitorRig& t) { t.shell.report_monitor_change({ true, "B" }); } },
        { "a removal of an unnamed monitor while B is listed",
            [](MonitorRig& t) { t.shell.report_monitor_change({ true, std::nullopt }); } },
        { "a monitor added", [](MonitorRig& t) { t.shell.add_monitor({ "C", 3200, 0, 800, 600, 1.0 }); } },
    };
    for (const auto& c : cases) {
        MonitorRig t;
        t.projecting();
        c.change(t);
        EXPECT_TRUE(t.shown()) << c.name;
        EXPECT_TRUE(t.shell.requests.empty()) << c.name;
        EXPECT_EQ(t.shell.events_named("monitors-changed").size(), 1u) << c.name;
        t.projection.project_slide("B", Rig::slide("song", "dois"));
        EXPECT_FALSE(t.updates().back().contains("token")) << c.name << ": still a visible window";
    }
}

// The ready flag speaks for one page. The console destroys its own window on a
// monitor change, and WebKit loads the page again when its process ends: the
// page that comes next has not said it is ready, so the slide waits for it, and
// its window is never shown with the page still loading.
TEST(ProjectionReadyTest, ASlideWaitsForTheReadyOfThePageThatWillDrawIt)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> lose_page;
    };
    const Case cases[] = {
        { "window destroyed by the console",
            [](Rig& t) {
                ASSERT_TRUE(t.shell.destroy("projection"));
                t.shell.add_window("projection");
            } },
        { "web process restarted", [](Rig& t) { t.shell.reload_page("projection"); } },
    };
    for (const auto& c : cases) {
        for (bool late_ready : { false, true }) {
            Rig t;
            t.console_window_on("A");
            c.lose_page(t);
            EXPECT_FALSE(t.projection.is_ready()) << c.name;

            t.projection.project_slide("A", Rig::slide());
            EXPECT_TRUE(t.updates().empty()) << c.name << ": the page is still loading";
            if (late_ready) {
                // A page slower than every fallback: its window stays hidden.
                t.clock->advance(3s);
                EXPECT_FALSE(t.shown()) << c.name << ": shown before its page said it was ready";
            }
            t.shell.fire("projection-ready");
            ASSERT_FALSE(t.updates().empty()) << c.name;
            EXPECT_EQ(t.updates().back()["content"], "Linha") << c.name;
            ASSERT_TRUE(t.updates().back().contains("token")) << c.name;
            EXPECT_FALSE(t.shown()) << c.name;
            t.shell.fire("projection-painted", json { { "token", t.updates().back()["token"] } });
            EXPECT_TRUE(t.shown()) << c.name << (late_ready ? " (late ready)" : "");
        }
    }
}

// The page of a hidden window dies while the window waits for its paint: the
// page that loads in its place gets the slide again once ready, and the window
// shows on its acknowledgement or 700 ms after that ready, never before.
TEST_F(ProjectionTest, APageReloadedWhileItsPaintIsAwaitedGetsTheSlideAgain)
{
    console_window_on("A");
    projection.project_slide("A", slide());
    shell.reload_page("projection");
    clock->advance(2s);
    EXPECT_FALSE(shown());
    shell.emitted.clear();
    shell.fire("projection-ready");
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0]["token"], 1);
    clock->advance(app::SHOW_FALLBACK_DELAY - 1ms);
    EXPECT_FALSE(shown());
    clock->advance(1ms);
    EXPECT_TRUE(shown()) << "a ready page that never acknowledges still gets its window shown";
}

}
