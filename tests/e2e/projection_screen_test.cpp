// The real program (test build) under a private X server with two monitors: a
// song added with the command runner is projected on the second monitor from
// the console, its text lands in the slide's layout areas on screen, the arrow
// key pressed on the projection window steps the slide and Escape ends it.
#include "support/program_driver.hpp"
#include "support/screen_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;

using test::INVOKE;
using test::Picture;

const std::string SONG_TITLE = "Aurora de Teste Orvalen";
// Found by the operator typing it without accents.
const std::string ACCENTED_TITLE = "Coração Valente de Teste";
const std::string SONG_CONTENT = "Luz do amanhã brilha\nsobre os montes\n\nNovo dia canta\naté o fim";
// Colours that appear in none of the built-in backgrounds, so any pixel of them
// on screen is text.
const std::string LYRICS_COLOR = "#ff00ff";
const std::string TITLE_COLOR = "#00ffff";

// The second monitor of tests/e2e/with-display.
constexpr int SECOND_X = 1920;
constexpr int SECOND_W = 1280;
constexpr int SECOND_H = 720;
// The stored default areas: title 0–15 %, content 15–100 % of the height.
constexpr int CONTENT_TOP = SECOND_H * 15 / 100;

bool is_lyrics(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 80 && b > 200; }
bool is_title(unsigned char r, unsigned char g, unsigned char b) { return r < 80 && g > 200 && b > 200; }

// Pixels of the test colour inside and outside the rows [top, bottom).
struct Count {
    int inside { 0 };
    int outside { 0 };
};

Count count_rows(const Picture& picture, int top, int bottom, test::PixelTest test)
{
    Count count;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!picture.matches(x, y, test))
                continue;
            (y >= top && y < bottom ? count.inside : count.outside)++;
        }
    }
    return count;
}

struct ProjectionScreenTest : ::testing::Test {
    std::unique_ptr<ProgramDriver> program;
    std::filesystem::path artifacts { std::filesystem::path(ORVALEN_ARTIFACTS_DIR) };

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
        // The runner fills the database first, in the same HOME the program then uses.
        auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, [](const std::filesystem::path& home) {
            return test::run_runner_script(ORVALEN_CMD, home,
                {
                    { "add_song", json { { "title", SONG_TITLE }, { "content", SONG_CONTENT }, { "collectionName", "Testes" } } },
                    { "add_song", json { { "title", ACCENTED_TITLE }, { "content", SONG_CONTENT }, { "collectionName", "Testes" } } },
                    { "save_setting", json { { "key", "songLyricsColor" }, { "value", LYRICS_COLOR } } },
                    { "save_setting", json { { "key", "songTitleColor" }, { "value", TITLE_COLOR } } },
                });
        });
        ASSERT_TRUE(launched) << launched.error();
        program = std::move(*launched);
        auto page = program->wait_for_page("main");
        ASSERT_TRUE(page) << page.error() << "\n" << program->output();
        auto hook = program->wait_until("main", "return typeof window.__orvalenTest === 'object';");
        ASSERT_TRUE(hook) << hook.error() << "\n" << program->output();
    }

    // The console frame is on screen.
    void wait_for_console()
    {
        auto frame = program->wait_until("main", "return document.querySelector('[data-testid=monitor-select]') !== null;");
        ASSERT_TRUE(frame) << frame.error() << "\n" << program->output();
    }

    bool wait_for_output(const std::string& text)
    {
        for (int i = 0; i < 300; ++i) {
            if (program->output().find(text) != std::string::npos)
                return true;
            (void)program->wait_until("main", "await new Promise((r) => setTimeout(r, 50)); return true;");
        }
        return false;
    }

    json eval(const std::string& script)
    {
        auto value = program->eval("main", INVOKE + script);
        EXPECT_TRUE(value) << value.error();
        return value ? *value : json();
    }

    json state() { return eval("return window.__orvalenTest.state();"); }

    json projection_window()
    {
        auto windows = program->windows();
        if (windows) {
            for (const auto& w : *windows) {
                if (w["label"] == "projection")
                    return w;
            }
        }
        return json();
    }

    // Activates the projection window (found by its title) and presses `key` as
    // the keyboard would. The key goes through the X server's input path, not
    // as an event sent to the window, which toolkits ignore.
    VoidResult press_on_projection(const std::string& key)
    {
        auto id = TRY(test::visible_window_id("^Orvalen — Projeção$"));
        auto pressed = test::run_command("xdotool windowactivate --sync " + id + " key --clearmodifiers " + key + " 2>&1");
        if (pressed.status != 0)
            return make_error("xdotool falhou: " + pressed.out);
        return {};
    }

    // Chooses `name` in the console's monitor select, as the operator does.
    void choose_monitor(const std::string& name)
    {
        auto chosen = test::choose_monitor(*program, "[data-testid=monitor-select]", name);
        ASSERT_TRUE(chosen) << chosen.error() << "\n" << program->output();
    }

    // For `seconds`, the selection stays on `name` and the projection window,
    // while shown, stays on the second monitor: the monitor poll, the prewarmed
    // window and the back end's adoption all get their chance to move it.
    void hold_on_second_monitor(const std::string& name, int seconds)
    {
        for (int tick = 0; tick < seconds * 4; ++tick) {
            json now = state();
            ASSERT_EQ(now["selectedMonitor"], name) << "após " << tick * 250 << " ms\n" << program->output();
            ASSERT_EQ(now["isProjecting"], true) << now.dump();
            json window = projection_window();
            if (window["visible"] == true) {
                ASSERT_EQ(window["x"], SECOND_X) << "após " << tick * 250 << " ms: " << window.dump();
            }
            (void)program->wait_until("main", "await new Promise((r) => setTimeout(r, 250)); return true;");
        }
    }

    // Captures the second monitor until `done` holds for the picture.
    Result<Picture> capture_until(const std::filesystem::path& file, const std::function<bool(const Picture&)>& done)
    {
        return test::capture_region_until(*program, file, SECOND_X, 0, SECOND_W, SECOND_H, done);
    }
};

TEST_F(ProjectionScreenTest, ASongProjectedOnTheSecondMonitorShowsStepsAndCloses)
{
    wait_for_console();
    json monitors = eval("return await invoke('get_monitors', {});");
    ASSERT_EQ(monitors["ok"], true) << monitors.dump();
    ASSERT_GE(monitors["value"].size(), 2u) << "o servidor X mostra só um monitor: " << monitors.dump();
    const json second = monitors["value"][1];
    ASSERT_EQ(second["position_x"], SECOND_X) << second.dump();
    ASSERT_EQ(second["width"], SECOND_W) << second.dump();
    const std::string monitor = second["name"];

    // The operator picks the projector right after start-up, while the console
    // may still be preparing its hidden window on the first monitor.
    choose_monitor(monitor);
    json title = eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");");
    ASSERT_EQ(title, SONG_TITLE) << program->output();

    json started = eval("return await window.__orvalenTest.startProjection();");
    ASSERT_EQ(started, true) << program->output();
    json now = state();
    EXPECT_EQ(now["isProjecting"], true) << now.dump();
    EXPECT_EQ(now["activeSlideIndex"], 0) << now.dump();

    // Shown full screen on the second monitor.
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();
    json window = projection_window();
    EXPECT_EQ(window["x"], SECOND_X) << window.dump();

    // First slide: the title in its band at the top, the lyrics below it.
    auto first = capture_until(artifacts / "projection-slide-1.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500 && count_rows(p, 0, CONTENT_TOP, is_title).inside > 100;
    });
    ASSERT_TRUE(first) << first.error() << "\n" << program->output();
    Count lyrics = count_rows(*first, CONTENT_TOP, SECOND_H, is_lyrics);
    Count heading = count_rows(*first, 0, CONTENT_TOP, is_title);
    EXPECT_EQ(lyrics.outside, 0) << "letra fora da área de conteúdo";
    EXPECT_EQ(heading.outside, 0) << "título fora da área de título";

    json slide = eval("return await invoke('get_current_slide', {});");
    ASSERT_EQ(slide["ok"], true) << slide.dump();
    EXPECT_EQ(slide["value"]["title"], SONG_TITLE) << slide.dump();
    EXPECT_EQ(slide["value"]["content"], "LUZ DO AMANHÃ BRILHA<br />SOBRE OS MONTES") << slide.dump();
    hold_on_second_monitor(monitor, 3);

    // The right arrow on the projection window goes to the next slide.
    auto key = press_on_projection("Right");
    ASSERT_TRUE(key) << key.error();
    auto stepped = program->wait_until("main", "return window.__orvalenTest.state().activeSlideIndex === 1;");
    ASSERT_TRUE(stepped) << stepped.error() << "\n" << program->output();
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("NOVO DIA CANTA<br />ATÉ O FIM").dump() + ";"))
        << program->output();

    // The second slide has no title: lyrics on screen and no title colour anywhere.
    auto second_shot = capture_until(artifacts / "projection-slide-2.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_title).inside == 0 && count_rows(p, 0, SECOND_H, is_lyrics).inside > 500;
    });
    EXPECT_TRUE(second_shot) << second_shot.error();
    hold_on_second_monitor(monitor, 3);
    EXPECT_TRUE(capture_until(artifacts / "projection-slide-2-held.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_lyrics).inside > 500;
    }));

    // Escape on the projection window ends the projection.
    auto escape = press_on_projection("Escape");
    ASSERT_TRUE(escape) << escape.error();
    auto stopped = program->wait_until("main",
        INVOKE + "return window.__orvalenTest.state().isProjecting === false && "
                 "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === false;");
    ASSERT_TRUE(stopped) << stopped.error() << "\n" << program->output();
    auto visible = test::run_command("xdotool search --onlyvisible --name '^Orvalen — Projeção$'");
    EXPECT_TRUE(visible.out.empty()) << "a janela de projeção continua mapeada: " << visible.out;
}

}

namespace {

// The second monitor is chosen while the page starts: the console's hidden
// window on the first monitor is either replaced by the start or destroyed by
// the monitor change while it loads; either way the slide must reach the second
// monitor. (When the change lands while that window loads, the console waits out
// its 8 s ready timeout before the start goes on.)
TEST_F(ProjectionScreenTest, StartingOnTheSecondMonitorChosenDuringStartUpShowsTheSlideThere)
{
    json monitors = eval("const m = await invoke('get_monitors', {});\n"
                         "if (m.ok && m.value.length > 1) window.__orvalenTest.selectMonitor(m.value[1].name);\n"
                         "return m;");
    ASSERT_EQ(monitors["ok"], true) << monitors.dump();
    ASSERT_GE(monitors["value"].size(), 2u) << "o servidor X mostra só um monitor: " << monitors.dump();

    wait_for_console();
    json started = eval("await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");\n"
                        "return await window.__orvalenTest.startProjection();");
    ASSERT_EQ(started, true) << program->output();
    EXPECT_EQ(state()["isProjecting"], true);

    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();
    EXPECT_EQ(projection_window()["x"], SECOND_X) << projection_window().dump();
    auto shot = capture_until(artifacts / "projection-start-up.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500;
    });
    EXPECT_TRUE(shot) << shot.error() << "\n" << program->output();
}

}

namespace {

// The operator's own road through the console: keys typed into the search box
// find a song typed without its accents, a click selects it, the monitor select
// picks the second monitor, F5 projects there, the right arrow steps, F10
// freezes and unfreezes, Escape stops. Keys and clicks go through the X server.
TEST_F(ProjectionScreenTest, TheOperatorFindsProjectsStepsFreezesAndStopsWithKeysAndClicks)
{
    wait_for_console();
    json monitors = eval("return await invoke('get_monitors', {});");
    ASSERT_EQ(monitors["ok"], true) << monitors.dump();
    ASSERT_GE(monitors["value"].size(), 2u) << "o servidor X mostra só um monitor: " << monitors.dump();
    const std::string monitor = monitors["value"][1]["name"];

    auto window_id = test::visible_window_id("^Orvalen$");
    ASSERT_TRUE(window_id) << window_id.error();
    const std::string main_id = *window_id;
    auto click_at = [&](const std::string& selector) { return test::click_element(*program, main_id, selector); };
    auto keys = [](const std::string& args) {
        auto pressed = test::run_command("xdotool " + args + " 2>&1");
        EXPECT_EQ(pressed.status, 0) << pressed.out;
    };

    // Typed without accents into the search box: only the accented song is listed.
    ASSERT_TRUE(click_at("input[placeholder='Buscar louvor...']"));
    keys("type --delay 60 'coracao valente'");
    ASSERT_TRUE(program->wait_until("main",
        "const rows = [...document.querySelectorAll('[data-testid=song-list] [data-song-id]')];\n"
        "return rows.length === 1 && rows[0].textContent.includes(" + json(ACCENTED_TITLE).dump() + ");"))
        << eval("return { box: document.querySelector(\"input[placeholder='Buscar louvor...']\").value, active: document.activeElement && document.activeElement.outerHTML.slice(0, 120), rows: [...document.querySelectorAll('[data-testid=song-list] [data-song-id]')].map((r) => r.textContent) };").dump()
        << "\n" << program->output();

    // A click selects it (the single click is told from a double click after 250 ms).
    ASSERT_TRUE(click_at("[data-testid=song-list] [data-song-id]"));
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().songTitle === " + json(ACCENTED_TITLE).dump() + ";"))
        << program->output();

    choose_monitor(monitor);

    // F5 projects on the second monitor.
    keys("windowactivate --sync " + main_id + " key --clearmodifiers F5");
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return window.__orvalenTest.state().isProjecting === true && "
                                                     "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();
    EXPECT_EQ(projection_window()["x"], SECOND_X) << projection_window().dump();
    auto first = capture_until(artifacts / "operator-slide-1.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500 && count_rows(p, 0, CONTENT_TOP, is_title).inside > 100;
    });
    ASSERT_TRUE(first) << first.error() << "\n" << program->output();
    (void)program->screenshot(artifacts / "operator-both-monitors.png");

    // The right arrow in the console steps to the next slide.
    keys("windowactivate --sync " + main_id + " key --clearmodifiers Right");
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().activeSlideIndex === 1;")) << program->output();
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("NOVO DIA CANTA<br />ATÉ O FIM").dump() + ";"))
        << program->output();

    // F10 freezes: stepping back changes the selection but not the screen; F10 again unfreezes.
    keys("windowactivate --sync " + main_id + " key --clearmodifiers F10");
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=freeze]').getAttribute('aria-pressed') === 'true';"))
        << program->output();
    keys("windowactivate --sync " + main_id + " key --clearmodifiers Left");
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().activeSlideIndex === 0;")) << program->output();
    json frozen = eval("return await invoke('get_current_slide', {});");
    EXPECT_EQ(frozen["value"]["content"], "NOVO DIA CANTA<br />ATÉ O FIM") << frozen.dump();
    keys("windowactivate --sync " + main_id + " key --clearmodifiers F10");
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=freeze]').getAttribute('aria-pressed') === 'false';"))
        << program->output();
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("LUZ DO AMANHÃ BRILHA<br />SOBRE OS MONTES").dump() + ";"))
        << program->output();
    (void)program->screenshot(artifacts / "operator-unfrozen.png");

    // Escape stops.
    keys("windowactivate --sync " + main_id + " key --clearmodifiers Escape");
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "return window.__orvalenTest.state().isProjecting === false && "
                 "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === false;"))
        << program->output();
}

}
