/*
 * Runs the application's start-up step against a fake shell and temporary folders, then reads the
 * outcome from the fake's windows, the context and the disk. The fixture lays out a seed database
 * and a main window before each test, and a test changes that ground before it calls the set-up.
 * Events fired and windows closed afterwards show whether the listeners were registered. The last
 * two tests need none of this and call the icon's resizing and decoding directly.
 */
#include "app/app_context.hpp"
#include "app/projection.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app/window_icon.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using json = nlohmann::ordered_json;

struct SetupTest : ::testing::Test {
    test::TempDir dir;
    test::FakeShell shell;
    // Members are built in the order declared, so the shell and the runtime must stand before the
    // context that is constructed from them.
    app::Runtime runtime { 1, 1 };
    app::AppContext context { shell, runtime, config::BuildSettings::defaults() };

    void SetUp() override
    {
        shell.resources = dir / "bin";
        std::filesystem::create_directories(dir / "bin" / "resources");
        // An empty file is an empty SQLite database; the migrations build it up.
        std::ofstream(dir / "bin" / "resources" / "ruzeze.db").close();
        shell.add_window("main", true);
    }
    // Runs before the members are destroyed, even after a failed assertion, so the runtime shuts
    // down while the context and the shell still exist.
    void TearDown() override { runtime.shutdown(); }

    // The "home" folder is not made by the fixture, so unless a test creates it the set-up has to
    // build the whole path.
    VoidResult run_setup() { return app::setup_in(context, dir / "home" / ".orvalen"); }
};

TEST_F(SetupTest, TheMainWindowFitsThePrimaryMonitor)
{
    struct Case {
        const char* name;
        std::optional<shell::Monitor> primary;
        std::vector<shell::Monitor> monitors;
        std::optional<std::pair<double, double>> size;
    };
    // The expected size is the smaller of 1200x800 and the monitor's size divided by its scale,
    // taken per axis: 1920x1080 at scale 2 gives 960x540, while 1366x768 keeps the width of 1200
    // and cuts the height to 768.
    const Case cases[] = {
        { "1920x1080 at scale 1", shell::Monitor { "A", 0, 0, 1920, 1080, 1.0 }, {}, std::make_pair(1200.0, 800.0) },
        { "1920x1080 at scale 2", shell::Monitor { "A", 0, 0, 1920, 1080, 2.0 }, {}, std::make_pair(960.0, 540.0) },
        { "1366x768", shell::Monitor { "A", 0, 0, 1366, 768, 1.0 }, {}, std::make_pair(1200.0, 768.0) },
        { "no primary: the first monitor", std::nullopt, { { "B", 0, 0, 1024, 600, 1.0 }, { "C", 1024, 0, 1920, 1080, 1.0 } }, std::make_pair(1024.0, 600.0) },
        { "no monitor at all", std::nullopt, {}, std::nullopt },
    };
    for (const auto& c : cases) {
        // Each case gets its own data folder, shell and context, so no size or database carries
        // over; the seed folder and the runtime are shared.
        test::TempDir case_dir;
        test::FakeShell case_shell;
        case_shell.resources = shell.resources;
        case_shell.primary = c.primary;
        case_shell.monitors = c.monitors;
        case_shell.add_window("main", true);
        app::AppContext case_context(case_shell, runtime, config::BuildSettings::defaults());
        ASSERT_TRUE(app::setup_in(case_context, case_dir / ".orvalen")) << c.name;
        auto* main = case_shell.window("main");
        EXPECT_EQ(main->size, c.size) << c.name;
        // Centring goes with sizing: with no monitor the window is neither resized nor centred.
        EXPECT_EQ(main->centered, c.size.has_value()) << c.name;
    }
}

TEST_F(SetupTest, TheMainWindowGetsA128PixelIcon)
{
    ASSERT_FALSE(app::embedded_icon_png().empty()) << "the build embeds web/public/icons/icon.png";
    ASSERT_TRUE(run_setup());
    auto* main = shell.window("main");
    ASSERT_TRUE(main->icon);
    EXPECT_EQ(main->icon->width, 128u);
    EXPECT_EQ(main->icon->height, 128u);
    EXPECT_EQ(main->icon->rgba.size(), 128u * 128u * 4u);
}

// A report write cut short by the end of the process leaves its temporary file;
// start-up clears them, never the report itself.
TEST_F(SetupTest, StaleReportTemporariesAreRemoved)
{
    auto data = dir / "home" / ".orvalen";
    std::filesystem::create_directories(data);
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the set-up looks at it.
    std::ofstream(data / ".crash_report.json.0b6f.tmp") << "{";
    std::ofstream(data / "crash_report.json") << "{}";
    ASSERT_TRUE(run_setup());
    EXPECT_FALSE(std::filesystem::exists(data / ".crash_report.json.0b6f.tmp"));
    EXPECT_TRUE(std::filesystem::exists(data / "crash_report.json"));
}

TEST_F(SetupTest, AFreshHomeGetsTheDatabaseAndTheListeners)
{
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(context.db);
    EXPECT_TRUE(std::filesystem::exists(dir / "home" / ".orvalen" / "ruzeze.db"));
    shell.fire("projection-ready");
    EXPECT_TRUE(context.projection->is_ready());
}

TEST_F(SetupTest, AMissingSeedStopsBeforeAnythingElse)
{
    std::filesystem::remove(dir / "bin" / "resources" / "ruzeze.db");
    // A monitor is given because a window without one is left unsized anyway; only with it does a
    // missing size show that the step was skipped.
    shell.primary = shell::Monitor { "A", 0, 0, 1920, 1080, 1.0 };
    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Erro ao garantir existência do banco: ")) << result.error();
    EXPECT_FALSE(context.db);
    EXPECT_FALSE(shell.window("main")->size) << "no window fitting after a failed step";
    EXPECT_FALSE(shell.window("main")->icon);
    shell.fire("projection-ready");
    EXPECT_FALSE(context.projection->is_ready()) << "no listeners after a failed step";
}

TEST_F(SetupTest, ClosingTheMainWindowAsksTheProjectionToClose)
{
    ASSERT_TRUE(run_setup());
    shell.add_window("projection");
    ASSERT_TRUE(shell.close("main"));
    EXPECT_FALSE(shell.window("projection"));
    EXPECT_NE(std::find(shell.requests.begin(), shell.requests.end(), "close projection"), shell.requests.end());
}

TEST(WindowIcon, LanczosKeepsAFlatColourAndSizes)
{
    shell::Icon flat;
    flat.width = 64;
    flat.height = 32;
    for (size_t i = 0; i < 64 * 32; ++i) {
        for (uint8_t c : { uint8_t(10), uint8_t(200), uint8_t(30), uint8_t(255) })
            flat.rgba.push_back(c);
    }
    // The two axes shrink by different ratios, 64 to 16 and 32 to 20, so swapped dimensions would
    // not go unnoticed.
    auto small = app::resize_lanczos3(flat, 16, 20);
    ASSERT_EQ(small.rgba.size(), 16u * 20u * 4u);
    // Lanczos weights are partly negative, so a flat colour comes back exactly only when the
    // weights of each output pixel are normalised to a sum of one.
    for (size_t i = 0; i < small.rgba.size(); i += 4) {
        EXPECT_EQ(small.rgba[i], 10);
        EXPECT_EQ(small.rgba[i + 1], 200);
        EXPECT_EQ(small.rgba[i + 2], 30);
        EXPECT_EQ(small.rgba[i + 3], 255);
    }
}

TEST(WindowIcon, ABrokenPngIsADecoderError)
{
    // Four bytes are fewer than the eight of a PNG signature, so decoding has to fail at the very
    // start.
    const uint8_t junk[] = { 1, 2, 3, 4 };
    auto decoded = app::decode_png(junk);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().empty());
}

}
