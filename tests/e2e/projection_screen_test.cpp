// The real program (test build) under a private X server with two monitors: a
// song added with the command runner is projected on the second monitor from
// the console, its text lands in the slide's layout areas on screen, the arrow
// key pressed on the projection window steps the slide and Escape ends it.
#include "support/program_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Runs the command runner with `home` as HOME; one "NAME JSON" per line.
VoidResult run_runner(const std::filesystem::path& home, const std::vector<std::pair<std::string, json>>& commands)
{
    auto input = home / "runner-input.txt";
    {
        std::ofstream out(input);
        for (const auto& [name, args] : commands)
            out << name << ' ' << args.dump() << '\n';
    }
    auto result = test::run_command("HOME='" + home.string() + "' '" ORVALEN_CMD "' < '" + input.string() + "' 2>&1");
    std::istringstream lines(result.out);
    int answers = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("error "))
            return make_error("o executor de comandos falhou: " + line);
        if (line.starts_with("ok"))
            ++answers;
    }
    if (result.status != 0 || answers != static_cast<int>(commands.size()))
        return make_error("o executor de comandos falhou (status " + std::to_string(result.status) + "): " + result.out);
    return {};
}

// An RGB picture read back from a PNG through ImageMagick.
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string rgb;

    bool matches(int x, int y, bool (*test)(unsigned char, unsigned char, unsigned char)) const
    {
        size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return test(static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]), static_cast<unsigned char>(rgb[at + 2]));
    }
};

bool is_lyrics(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 80 && b > 200; }
bool is_title(unsigned char r, unsigned char g, unsigned char b) { return r < 80 && g > 200 && b > 200; }

// Saves the second monitor's region as `file` and reads its pixels.
Result<Picture> capture_second_monitor(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::string crop = std::to_string(SECOND_W) + "x" + std::to_string(SECOND_H) + "+" + std::to_string(SECOND_X) + "+0";
    auto shot = test::run_command("import -window root -crop " + crop + " +repage '" + file.string() + "' 2>&1");
    if (shot.status != 0)
        return make_error("import falhou: " + shot.out);
    auto raw = test::run_command("convert '" + file.string() + "' -depth 8 rgb:-");
    if (raw.status != 0 || raw.out.size() != static_cast<size_t>(SECOND_W) * SECOND_H * 3)
        return make_error("leitura da captura falhou: " + std::to_string(raw.out.size()) + " bytes");
    return Picture { SECOND_W, SECOND_H, std::move(raw.out) };
}

// Pixels of the test colour inside and outside the rows [top, bottom).
struct Count {
    int inside { 0 };
    int outside { 0 };
};

Count count_rows(const Picture& picture, int top, int bottom, bool (*test)(unsigned char, unsigned char, unsigned char))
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
            return run_runner(home,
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
        auto found = test::run_command("xdotool search --onlyvisible --name '^Orvalen — Projeção$'");
        std::istringstream lines(found.out);
        std::string id;
        std::getline(lines, id);
        if (id.empty())
            return make_error("janela de projeção não encontrada pelo nome");
        auto pressed = test::run_command("xdotool windowactivate --sync " + id + " key --clearmodifiers " + key + " 2>&1");
        if (pressed.status != 0)
            return make_error("xdotool falhou: " + pressed.out);
        return {};
    }

    // Chooses `name` in the console's monitor select, as the operator does.
    void choose_monitor(const std::string& name)
    {
        auto listed = program->wait_until("main",
            "const s = document.querySelector('[data-testid=monitor-select]');\n"
            "return s !== null && [...s.options].some((o) => o.value === " + json(name).dump() + ");");
        ASSERT_TRUE(listed) << listed.error() << "\n" << program->output();
        eval("const s = document.querySelector('[data-testid=monitor-select]');\n"
             "s.value = " + json(name).dump() + ";\n"
             "s.dispatchEvent(new Event('change', { bubbles: true }));\n"
             "return true;");
        auto chosen = program->wait_until("main", "return window.__orvalenTest.state().selectedMonitor === " + json(name).dump() + ";");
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

    // Captures the second monitor until `done` holds for the picture (the
    // window manager and the compositor finish on their own time).
    Result<Picture> capture_until(const std::filesystem::path& file, const std::function<bool(const Picture&)>& done)
    {
        std::string last;
        for (int attempt = 0; attempt < 60; ++attempt) {
            auto picture = capture_second_monitor(file);
            if (!picture)
                return picture;
            if (done(*picture))
                return picture;
            (void)program->wait_until("main", "await new Promise((r) => setTimeout(r, 100)); return true;");
        }
        return make_error("a tela do segundo monitor não chegou ao esperado; última captura em " + file.string());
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

// The X window id of the main window.
Result<std::string> main_window_id()
{
    auto found = test::run_command("xdotool search --onlyvisible --name '^Orvalen$'");
    std::istringstream lines(found.out);
    std::string id;
    std::getline(lines, id);
    if (id.empty())
        return make_error("janela principal não encontrada pelo nome");
    return id;
}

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

    auto window_id = main_window_id();
    ASSERT_TRUE(window_id) << window_id.error();
    const std::string main_id = *window_id;
    auto click_at = [&](const std::string& selector) -> VoidResult {
        json rect = eval("const e = document.querySelector(" + json(selector).dump() + ");\n"
                         "if (!e) return null; e.scrollIntoView({ block: 'center' });\n"
                         "const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };");
        if (!rect.is_object())
            return make_error("elemento não encontrado: " + selector);
        int x = static_cast<int>(rect["x"].get<double>());
        int y = static_cast<int>(rect["y"].get<double>());
        auto clicked = test::run_command("xdotool windowactivate --sync " + main_id + " mousemove --window " + main_id + " --sync "
            + std::to_string(x) + " " + std::to_string(y) + " click 1 2>&1");
        if (clicked.status != 0)
            return make_error("xdotool falhou: " + clicked.out);
        return {};
    };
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

namespace {

// The preset "#22C55E" of the colour picker, and the picture chosen as the
// song background (#ff8000) under the renderer's 30 % black veil.
bool is_green_preset(unsigned char r, unsigned char g, unsigned char b) { return r < 90 && g > 160 && b > 60 && b < 130; }
bool is_veiled_orange(unsigned char r, unsigned char g, unsigned char b) { return r > 150 && r < 210 && g > 65 && g < 115 && b < 40; }

// The ids of the visible top-level windows.
std::vector<std::string> visible_windows()
{
    auto found = test::run_command("xdotool search --onlyvisible --name '.*' 2>/dev/null");
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);) {
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}

// While a song is projected on the second monitor, the operator opens the
// settings tab: a new lyrics colour and a picture chosen as the song background
// (the file dialog answered through the keyboard) reach the screen at once.
TEST_F(ProjectionScreenTest, SettingsChangedWhileASongIsProjectedReachTheSecondMonitor)
{
    auto picture = program->home() / "fundo-laranja.png";
    auto made = test::run_command("convert -size 1280x720 xc:'#ff8000' '" + picture.string() + "' 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    wait_for_console();
    json monitors = eval("return await invoke('get_monitors', {});");
    ASSERT_EQ(monitors["ok"], true) << monitors.dump();
    ASSERT_GE(monitors["value"].size(), 2u) << "o servidor X mostra só um monitor: " << monitors.dump();
    choose_monitor(monitors["value"][1]["name"]);
    ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), SONG_TITLE);
    ASSERT_EQ(eval("return await window.__orvalenTest.startProjection();"), true) << program->output();
    auto magenta = capture_until(artifacts / "settings-before.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500;
    });
    ASSERT_TRUE(magenta) << magenta.error() << "\n" << program->output();

    // The settings tab, its lyrics column, and a preset colour.
    eval("document.querySelector('[data-tab=settings]').click(); return true;");
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=settings-panel]') !== null;")) << program->output();
    eval("[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'LOUVOR').click(); return true;");
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-column=lyrics]') !== null;"));
    eval("document.querySelector('[aria-label=\"Selecionar cor #22C55E\"]').click(); return true;");
    auto green = capture_until(artifacts / "settings-lyrics-colour.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_green_preset).inside > 500 && count_rows(p, 0, SECOND_H, is_lyrics).inside == 0;
    });
    ASSERT_TRUE(green) << green.error() << "\n" << program->output();
    EXPECT_EQ(state()["isProjecting"], true);

    // The title column's picture button opens the file dialog; the picture is typed into it.
    eval("[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'TÍTULO').click(); return true;");
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-column=title] button[title=\"Trocar imagem\"]') !== null;"));
    auto before = visible_windows();
    eval("document.querySelector('[data-column=title] button[title=\"Trocar imagem\"]').click(); return true;");
    std::string dialog;
    for (int attempt = 0; attempt < 100 && dialog.empty(); ++attempt) {
        for (const auto& id : visible_windows()) {
            if (std::find(before.begin(), before.end(), id) == before.end())
                dialog = id;
        }
        if (dialog.empty())
            (void)program->wait_until("main", "await new Promise((r) => setTimeout(r, 100)); return true;");
    }
    ASSERT_FALSE(dialog.empty()) << "o diálogo de arquivo não apareceu\n" << program->output();
    auto typed = test::run_command("xdotool windowactivate --sync " + dialog + " sleep 0.5 key --clearmodifiers ctrl+l sleep 0.3 type --delay 20 '"
        + picture.string() + "' 2>&1");
    ASSERT_EQ(typed.status, 0) << typed.out;
    (void)test::run_command("xdotool sleep 0.3 key --clearmodifiers Return 2>&1");
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && typeof s.value.background === 'string' && s.value.background.endsWith('.png') && !s.value.background.startsWith('/backgrounds/');"))
        << program->output();
    auto orange = capture_until(artifacts / "settings-song-background.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_veiled_orange).inside > p.width * p.height / 2
            && count_rows(p, CONTENT_TOP, SECOND_H, is_green_preset).inside > 500;
    });
    ASSERT_TRUE(orange) << orange.error() << "\n" << program->output();
    json slide = eval("return await invoke('get_current_slide', {});");
    auto copied = slide["value"]["background"].get<std::string>();
    EXPECT_TRUE(copied.starts_with(program->data_dir().string())) << copied;
    EXPECT_NE(copied, picture.string()) << "o fundo é uma cópia na pasta de dados";
}

}
