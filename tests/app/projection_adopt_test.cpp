// A window that already stands on the requested monitor is the console's new
// window: the back end adopts it even while its monitor state still names the
// previous monitor. One that stands elsewhere, its page loaded, is moved there;
// only one on a monitor the back end cannot place it from is destroyed.
#include "app/projection.hpp"
#include "projection_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using app::ProjectionPayload;

ProjectionPayload payload(bool image)
{
    ProjectionPayload p;
    p.title = "Título";
    p.content = image ? "" : "Linha";
    p.item_type = image ? "image" : "song";
    if (image) {
        p.is_image = true;
        p.image_path = "/tmp/imagem.png";
    }
    return p;
}

TEST(ProjectionAdoptTest, AWindowOnTheRequestedMonitorIsAdoptedOtherwiseMovedThere)
{
    enum class Fate { Adopted, Moved, Destroyed };
    struct Case {
        const char* name;
        bool image;
        double scale; // of both monitors
        double window_x; // where the window stands, in logical pixels as it was placed
        bool fail_monitors;
        Fate fate;
    };
    const Case cases[] = {
        { "slide, window on B", false, 1, 1920, false, Fate::Adopted },
        { "image, window on B", true, 1, 1920, false, Fate::Adopted },
        { "slide, window still on A", false, 1, 0, false, Fate::Moved },
        { "image, window still on A", true, 1, 0, false, Fate::Moved },
        { "slide, window past every monitor", false, 1, 5000, false, Fate::Moved },
        { "slide, monitors unreadable", false, 1, 1920, true, Fate::Destroyed },
        // At scale 2 the monitors span 0-3840 and 3840-6400 physical pixels:
        // B's logical corner (1920) is physical 3840, and a window at logical
        // 1000 is physical 2000, still on A.
        { "scale 2, slide, window on B", false, 2, 1920, false, Fate::Adopted },
        { "scale 2, image, window on B", true, 2, 1920, false, Fate::Adopted },
        { "scale 2, slide, window on A's right half", false, 2, 1000, false, Fate::Moved },
        { "scale 2, image, window on A's right half", true, 2, 1000, false, Fate::Moved },
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::FakeShell shell;
        auto physical = [&](uint32_t logical) { return static_cast<uint32_t>(logical * c.scale); };
        shell.monitors = { { "A", 0, 0, physical(1920), physical(1080), c.scale },
            { "B", static_cast<int32_t>(physical(1920)), 0, physical(1280), physical(720), c.scale } };
        auto clock = std::make_shared<test::ManualScheduler>();
        auto db = test::open_test_database(dir.path());
        app::ProjectionState projection { shell, clock, [db] { return db; } };
        projection.register_listeners();

        // The back end knows a window on A.
        shell.add_window("projection").options.x = 0;
        projection.project_slide("A", payload(false));
        shell.fire("projection-ready");
        ASSERT_EQ(projection.current_monitor(), "A") << c.name;

        // The console replaced it with one of its own, on the position of the
        // case, and waited for its page.
        ASSERT_TRUE(shell.destroy("projection")) << c.name;
        shell.add_window("projection").options.x = c.window_x;
        shell.fire("projection-ready");
        shell.fail_monitors = c.fail_monitors;
        shell.emitted.clear();
        shell.requests.clear();
        if (c.image)
            projection.project_image("B", payload(true));
        else
            projection.project_slide("B", payload(false));

        EXPECT_EQ(projection.current_monitor(), "B") << c.name;
        EXPECT_EQ(test::stored_setting(*db, "last_projected_monitor"), "B") << c.name;
        auto* w = shell.window("projection");
        ASSERT_EQ(w != nullptr, c.fate != Fate::Destroyed) << c.name;
        if (w) {
            // Sized and placed on B, in logical pixels, only when it stood elsewhere.
            EXPECT_EQ(std::count(shell.requests.begin(), shell.requests.end(), "size projection"), c.fate == Fate::Moved ? 1 : 0) << c.name;
            EXPECT_EQ(w->options.x, c.fate == Fate::Moved ? 1920.0 : c.window_x) << c.name;
        }
        // A kept hidden window gets the payload with its paint token.
        EXPECT_EQ(shell.events_named("update_projection").size(), w ? 1u : 0u) << c.name;
    }
}

}
