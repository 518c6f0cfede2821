// The gallery in the real program (test build) under a private X server with two
// monitors: a picture the operator imports through the file dialog is projected
// on the second monitor, and a slideshow of a tag's two pictures alternates
// there. Clicks go through the X server; the screen is read back pixel by pixel.
#include "support/console_screen.hpp"
#include "support/runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using json = nlohmann::ordered_json;
using namespace test::screen;

// A picture fills the monitor when more than this share of its pixels shows it
// (the projection page letterboxes nothing for a picture of the monitor's shape).
constexpr int FILLED = SECOND_W * SECOND_H * 8 / 10;

bool is_red(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 60 && b < 60; }
bool is_green(unsigned char r, unsigned char g, unsigned char b) { return r < 60 && g > 200 && b < 60; }
bool is_blue(unsigned char r, unsigned char g, unsigned char b) { return r < 60 && g < 60 && b > 200; }

bool fills(const Picture& p, PixelTest colour) { return count_rows(p, 0, SECOND_H, colour).inside > FILLED; }

struct GalleryScreenTest : ConsoleScreenTest {
    void start(const test::ProgramDriver::Prepare& prepare = {})
    {
        launch(ORVALEN_TEST_PROGRAM, ORVALEN_ARTIFACTS_DIR, prepare);
        if (HasFatalFailure())
            return;
        wait_for_console();
    }

    void click_on(const std::string& selector)
    {
        auto clicked = click_selector(selector);
        ASSERT_TRUE(clicked) << clicked.error() << "\n" << program->output();
    }

    // Clicks the enabled button whose text is `text` inside `scope` (a selector).
    void click_button(const std::string& scope, const std::string& text)
    {
        ASSERT_TRUE(wait_for("const b = " + button_named(scope, text) + "; return b !== undefined && !b.disabled;"));
        auto clicked = click(button_named(scope, text));
        ASSERT_TRUE(clicked) << clicked.error() << "\n" << program->output();
    }

    // The second monitor, chosen in the gallery's own monitor picker.
    void open_gallery_on_second_monitor()
    {
        json second = second_monitor();
        if (HasFailure())
            return;
        click_on("nav[aria-label=Navegação] button[data-tab=gallery]");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=gallery-sidebar]') !== null;"));
        choose_monitor(second["name"], "[data-testid=gallery-main] select");
    }

    // Waits until `colour` fills the second monitor; the picture.
    Result<Picture> wait_for_colour(const std::string& name, PixelTest colour)
    {
        return capture_until(artifacts / ("gallery-" + name + ".png"), [colour](const Picture& p) { return fills(p, colour); });
    }
};

TEST_F(GalleryScreenTest, AnImportedPictureIsProjectedOnTheSecondMonitor)
{
    start([&](const std::filesystem::path& home) { return write_solid_png(home / "fotos" / "vermelho.png", "#ff0000"); });
    if (HasFatalFailure())
        return;
    const auto source = program->home() / "fotos" / "vermelho.png";
    open_gallery_on_second_monitor();
    if (HasFatalFailure())
        return;

    // The operator imports through the file dialog, then skips the tag picker.
    click_button("[data-testid=gallery-sidebar]", "Importar Imagens");
    if (HasFatalFailure())
        return;
    std::string dialog_title;
    auto answered = answer_file_dialog(*program, source, artifacts / "gallery-file-dialog.png", &dialog_title);
    ASSERT_TRUE(answered) << answered.error() << "\n" << program->output();
    EXPECT_EQ(dialog_title, "Selecionar imagens");
    click_button("[role=dialog]", "Importar sem tag");
    if (HasFatalFailure())
        return;
    auto listed = program->wait_until("main",
        "return document.querySelectorAll('[data-testid=gallery-grid] button[aria-label^=\"Selecionar \"]').length === 1;");
    ASSERT_TRUE(listed) << listed.error() << "\n" << program->output();

    json images = eval("return await invoke('list_images', {});");
    ASSERT_EQ(images["ok"], true) << images.dump();
    ASSERT_EQ(images["value"].size(), 1u) << images.dump();
    EXPECT_TRUE(std::filesystem::exists(source)) << "a importação copia, não move";

    // Selected with a click, projected with "Projetar".
    click_on("[data-testid=gallery-grid] button[aria-label^=\"Selecionar \"]");
    if (HasFatalFailure())
        return;
    click_button("[data-testid=gallery-main] header", "Projetar");
    if (HasFatalFailure())
        return;
    auto red = wait_for_colour("projected", is_red);
    ASSERT_TRUE(red) << red.error() << "\n" << program->output();
    EXPECT_EQ(eval("return window.__orvalenTest.state().isProjecting;"), true);
    // The dialog opened and closed without GTK complaining about its widgets.
    EXPECT_EQ(program->output().find("Gtk-CRITICAL"), std::string::npos) << program->output();
}

// Two pictures of one tag, imported by the runner before the program starts;
// the operator filters by the tag and starts its slideshow, which must alternate
// the two colours on the second monitor, one after the other and back.
TEST_F(GalleryScreenTest, ASlideshowOfTwoPicturesAlternatesOnTheSecondMonitor)
{
    start([](const std::filesystem::path& home) -> VoidResult {
        TRY_VOID(write_solid_png(home / "fotos" / "verde.png", "#00ff00"));
        TRY_VOID(write_solid_png(home / "fotos" / "azul.png", "#0000ff"));
        // The shortest offered duration and a plain cut keep the test short and
        // each screenshot a single picture.
        const json config { { "order", json::array() }, { "intervalSec", 3 }, { "transition", "cut" }, { "durations", json::object() } };
        return test::run_runner_script(ORVALEN_CMD, home,
            {
                { "create_gallery_tag", json { { "name", "Cores" } } },
                { "import_images", json { { "paths", { (home / "fotos" / "verde.png").string(), (home / "fotos" / "azul.png").string() } }, { "tagIds", { 1 } } } },
                { "save_setting", json { { "key", "slideshow_tag_1" }, { "value", config.dump() } } },
            });
    });
    if (HasFatalFailure())
        return;
    open_gallery_on_second_monitor();
    if (HasFatalFailure())
        return;

    click_on("[data-testid=filter-chips] button[aria-label=\"Cores, 2 imagens\"]");
    if (HasFatalFailure())
        return;
    click_button("[data-testid=slideshow-panel]", "Iniciar apresentação");
    if (HasFatalFailure())
        return;
    auto running = program->wait_until("main", "return document.querySelector('[data-testid=slideshow-status]') !== null;");
    ASSERT_TRUE(running) << running.error() << "\n" << program->output();

    // Whichever comes first, the other follows and then the first again.
    auto first = capture_until(artifacts / "gallery-slideshow-1.png", [](const Picture& p) { return fills(p, is_green) || fills(p, is_blue); });
    ASSERT_TRUE(first) << first.error() << "\n" << program->output();
    const bool green_first = fills(*first, is_green);
    PixelTest one = green_first ? is_green : is_blue;
    PixelTest other = green_first ? is_blue : is_green;
    auto second = wait_for_colour("slideshow-2", other);
    ASSERT_TRUE(second) << second.error() << "\n" << program->output();
    auto third = wait_for_colour("slideshow-3", one);
    ASSERT_TRUE(third) << third.error() << "\n" << program->output();
    EXPECT_EQ(eval("return window.__orvalenTest.state().isProjecting;"), true);
}

}
