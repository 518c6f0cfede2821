// The real program (test build) under a private X server with two monitors: a
// song added with the command runner is projected on the second monitor from
// the console, its text lands in the slide's layout areas on screen, the arrow
// key pressed on the projection window steps the slide and Escape ends it; a
// phone paired through the console's remote panel steps it too, and so does the
// phone page in Chromium opened from the panel's QR code.
#include "support/console_screen.hpp"
#include "support/phone_client.hpp"
#include "support/screen_sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using test::INVOKE;
using namespace test::screen;

const std::string SONG_TITLE = "Aurora de Teste Orvalen";
// Found by the operator typing it without accents.
const std::string ACCENTED_TITLE = "Coração Valente de Teste";
const std::string SONG_CONTENT = "Luz do amanhã brilha\nsobre os montes\n\nNovo dia canta\naté o fim";
const std::string LYRICS_COLOR = MAGENTA;
const std::string TITLE_COLOR = CYAN;
const auto is_lyrics = is_magenta;
const auto is_title = is_cyan;

// The stored default areas: title 0–15 %, content 15–100 % of the height.
constexpr int CONTENT_TOP = SECOND_H * 15 / 100;

using RunnerScript = std::vector<std::pair<std::string, json>>;

struct ProjectionScreenTest : ConsoleScreenTest {
    void SetUp() override { start({}); }

    // The runner fills the database first, in the same HOME the program then
    // uses, with `extra` after the songs and colours.
    void start(const RunnerScript& extra)
    {
        RunnerScript script {
            { "add_song", json { { "title", SONG_TITLE }, { "content", SONG_CONTENT }, { "collectionName", "Testes" } } },
            { "add_song", json { { "title", ACCENTED_TITLE }, { "content", SONG_CONTENT }, { "collectionName", "Testes" } } },
            { "save_setting", json { { "key", "songLyricsColor" }, { "value", LYRICS_COLOR } } },
            { "save_setting", json { { "key", "songTitleColor" }, { "value", TITLE_COLOR } } },
        };
        script.insert(script.end(), extra.begin(), extra.end());
        launch(ORVALEN_TEST_PROGRAM, ORVALEN_ARTIFACTS_DIR,
            [&script](const std::filesystem::path& home) { return test::run_runner_script(ORVALEN_CMD, home, script); });
    }

    // Activates the projection window (found by its title) and presses `key` as
    // the keyboard would. The key goes through the X server's input path, not
    // as an event sent to the window, which toolkits ignore.
    VoidResult press_on_projection(const std::string& key)
    {
        auto id = TRY(window_named("^Orvalen — Projeção$"));
        auto pressed = test::run_command("xdotool windowactivate --sync " + id + " key --clearmodifiers " + key + " 2>&1");
        if (pressed.status != 0)
            return make_error("xdotool falhou: " + pressed.out);
        return {};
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
            pause_ms(250);
        }
    }

    // The operator picks the second monitor, selects the song and presses F5;
    // its lyrics reach the projector. `projector` gets the monitor's name.
    void project_song_on_the_projector(std::string& projector, const std::string& shot)
    {
        wait_for_console();
        projector = second_monitor()["name"];
        choose_monitor(projector);
        ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), SONG_TITLE);
        ASSERT_TRUE(keys("key --clearmodifiers F5"));
        ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
            << program->output();
        auto shown = capture_until(artifacts / shot, [](const Picture& p) {
            return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500;
        });
        ASSERT_TRUE(shown) << shown.error() << "\n" << program->output();
    }

    // The address and pairing code the console's remote panel shows.
    struct Remote {
        std::string url;
        std::string code;
    };

    // The operator opens the options and clicks the remote switch; the panel's
    // QR image must hold exactly the address it shows.
    void switch_on_remote(Remote& remote)
    {
        ASSERT_TRUE(program->click("[data-tab=settings]"));
        ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=settings-panel]') !== null;")) << program->output();
        ASSERT_TRUE(program->click("nav[aria-label='Seções de configuração'] button:nth-of-type(3)"));
        ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=remote-panel]') !== null;")) << program->output();
        ASSERT_TRUE(program->click("[role=switch][aria-label='Ativar controle remoto']"));
        ASSERT_TRUE(program->wait_until("main",
            "const img = document.querySelector(\"[data-testid=remote-panel] img[alt='QR code']\");\n"
            "return img !== null && img.src.startsWith('data:image/png;base64,') && document.querySelector('[data-testid=remote-code]') !== null;"))
            << program->output();
        json shown = eval("const panel = document.querySelector('[data-testid=remote-panel]');\n"
                          "return { url: panel.querySelector('code').textContent, code: panel.querySelector('[data-testid=remote-code]').textContent,\n"
                          "         qr: panel.querySelector(\"img[alt='QR code']\").src.slice('data:image/png;base64,'.length),\n"
                          "         checked: panel.querySelector('[role=switch]').getAttribute('aria-checked') };");
        ASSERT_EQ(shown["checked"], "true") << shown.dump();
        remote.url = shown["url"];
        remote.code = shown["code"];
        ASSERT_TRUE(remote.url.starts_with("http://127.0.0.1:")) << remote.url;
        ASSERT_NE(remote.url.find("/#k="), std::string::npos) << remote.url;
        ASSERT_EQ(remote.code.size(), 6u) << remote.code;

        // Decoded in a folder of its own: copies of this test may run side by side.
        test::TempDir scratch;
        const auto png = scratch / "remote-qr.png";
        test::write_text(scratch / "remote-qr.b64", shown["qr"].get<std::string>());
        auto decoded = test::run_command("base64 -d '" + (scratch / "remote-qr.b64").string() + "' > '" + png.string() + "' && zbarimg --quiet --raw '" + png.string() + "'");
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        ASSERT_EQ(decoded.out, remote.url + "\n");
        std::filesystem::create_directories(artifacts);
        std::filesystem::copy_file(png, artifacts / "remote-qr.png", std::filesystem::copy_options::overwrite_existing);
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

    // Typed without accents into the search box: only the accented song is listed.
    ASSERT_TRUE(click_selector("input[placeholder='Buscar louvor...']"));
    ASSERT_TRUE(keys("type --delay 60 'coracao valente'"));
    ASSERT_TRUE(program->wait_until("main",
        "const rows = [...document.querySelectorAll('[data-testid=song-list] [data-song-id]')];\n"
        "return rows.length === 1 && rows[0].textContent.includes(" + json(ACCENTED_TITLE).dump() + ");"))
        << eval("return { box: document.querySelector(\"input[placeholder='Buscar louvor...']\").value, active: document.activeElement && document.activeElement.outerHTML.slice(0, 120), rows: [...document.querySelectorAll('[data-testid=song-list] [data-song-id]')].map((r) => r.textContent) };").dump()
        << "\n" << program->output();

    // A click selects it (the single click is told from a double click after 250 ms).
    ASSERT_TRUE(click_selector("[data-testid=song-list] [data-song-id]"));
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().songTitle === " + json(ACCENTED_TITLE).dump() + ";"))
        << program->output();

    choose_monitor(monitor);
    auto watch = PlacementWatch::start(artifacts / "operator-placement.xev");
    ASSERT_TRUE(watch) << watch.error();

    // F5 projects on the second monitor.
    ASSERT_TRUE(keys("key --clearmodifiers F5"));
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return window.__orvalenTest.state().isProjecting === true && "
                                                     "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();
    // Asked right after it is shown, while the window manager may still be placing it.
    json shown = projection_window();
    EXPECT_EQ(shown["x"], SECOND_X) << shown.dump();
    auto first = capture_until(artifacts / "operator-slide-1.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500 && count_rows(p, 0, CONTENT_TOP, is_title).inside > 100;
    });
    // Never shown on the operator's monitor, not even for a moment before it moved.
    auto id = window_named("^Orvalen — Projeção$");
    ASSERT_TRUE(id) << id.error();
    auto misplaced = (*watch)->shown_left_of(*id, SECOND_X);
    ASSERT_TRUE(misplaced) << misplaced.error();
    EXPECT_TRUE(misplaced->empty()) << misplaced->front();
    ASSERT_TRUE(first) << first.error() << "\n" << program->output();
    (void)program->screenshot(artifacts / "operator-both-monitors.png");

    // The right arrow in the console steps to the next slide.
    ASSERT_TRUE(keys("key --clearmodifiers Right"));
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().activeSlideIndex === 1;")) << program->output();
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("NOVO DIA CANTA<br />ATÉ O FIM").dump() + ";"))
        << program->output();

    // F10 freezes: stepping back changes the selection but not the screen; F10 again unfreezes.
    ASSERT_TRUE(keys("key --clearmodifiers F10"));
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=freeze]').getAttribute('aria-pressed') === 'true';"))
        << program->output();
    ASSERT_TRUE(keys("key --clearmodifiers Left"));
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().activeSlideIndex === 0;")) << program->output();
    json frozen = eval("return await invoke('get_current_slide', {});");
    EXPECT_EQ(frozen["value"]["content"], "NOVO DIA CANTA<br />ATÉ O FIM") << frozen.dump();
    ASSERT_TRUE(keys("key --clearmodifiers F10"));
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=freeze]').getAttribute('aria-pressed') === 'false';"))
        << program->output();
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("LUZ DO AMANHÃ BRILHA<br />SOBRE OS MONTES").dump() + ";"))
        << program->output();
    (void)program->screenshot(artifacts / "operator-unfrozen.png");

    // Escape stops.
    ASSERT_TRUE(keys("key --clearmodifiers Escape"));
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

// Clicks the settings button that `button` selects, which opens the file
// dialog, and answers the dialog with `picture` through the keyboard; returns
// once the projected slide's background is a copy of a chosen picture.
void pick_picture(test::ProgramDriver& program, const std::string& button, const std::filesystem::path& picture)
{
    ASSERT_TRUE(program.wait_until("main", "return document.querySelector(" + json(button).dump() + ") !== null;"));
    auto before = visible_windows();
    (void)program.eval("main", "document.querySelector(" + json(button).dump() + ").click(); return true;");
    std::string dialog;
    for (int attempt = 0; attempt < 100 && dialog.empty(); ++attempt) {
        for (const auto& id : visible_windows()) {
            if (std::find(before.begin(), before.end(), id) == before.end())
                dialog = id;
        }
        if (dialog.empty())
            (void)program.wait_until("main", "await new Promise((r) => setTimeout(r, 100)); return true;");
    }
    ASSERT_FALSE(dialog.empty()) << "o diálogo de arquivo não apareceu\n" << program.output();
    // The dialog carries the page's title (the first window found may be one of its unnamed ones).
    bool titled = false;
    for (int attempt = 0; attempt < 30 && !titled; ++attempt) {
        titled = !test::run_command("xdotool search --onlyvisible --name '^Selecionar imagem de fundo$'").out.empty();
        if (!titled)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(titled) << "nenhuma janela com o título \"Selecionar imagem de fundo\"";
    auto typed = test::run_command("xdotool windowactivate --sync " + dialog + " sleep 0.5 key --clearmodifiers ctrl+l sleep 0.3 type --delay 20 '"
        + picture.string() + "' 2>&1");
    ASSERT_EQ(typed.status, 0) << typed.out;
    (void)test::run_command("xdotool sleep 0.3 key --clearmodifiers Return 2>&1");
    ASSERT_TRUE(program.wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && typeof s.value.background === 'string' && /\\.(png|jpg)$/.test(s.value.background) && !s.value.background.startsWith('/backgrounds/');"))
        << program.output();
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
    pick_picture(*program, "[data-column=title] button[title=\"Trocar imagem\"]", picture);
    if (HasFatalFailure())
        return;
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

// The same on a lyrics slide: the song's second slide is on the second monitor
// when the operator chooses a large photo as the lyrics background; the slide
// on screen takes it without another step.
TEST_F(ProjectionScreenTest, ALyricsBackgroundChosenWhileItsSlideIsProjectedReachesTheScreenAtOnce)
{
    auto picture = program->home() / "fundo-letra.jpg";
    auto made = test::run_command("convert -size 4000x3000 xc:'#ff8000' -attenuate 0.15 +noise Uniform -quality 95 '" + picture.string() + "' 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    wait_for_console();
    choose_monitor(second_monitor()["name"]);
    ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), SONG_TITLE);
    ASSERT_EQ(eval("return await window.__orvalenTest.startProjection();"), true) << program->output();
    ASSERT_TRUE(keys("key --clearmodifiers Right"));
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("NOVO DIA CANTA<br />ATÉ O FIM").dump() + ";"))
        << program->output();
    auto before = capture_until(artifacts / "lyrics-background-before.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_lyrics).inside > 500 && count_rows(p, 0, SECOND_H, is_veiled_orange).inside == 0;
    });
    ASSERT_TRUE(before) << before.error() << "\n" << program->output();

    ASSERT_TRUE(click_selector("[data-tab=settings]"));
    ASSERT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=settings-panel]') !== null;")) << program->output();
    eval("[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'LOUVOR').click(); return true;");
    pick_picture(*program, "[data-column=lyrics] button[aria-label=\"Trocar imagem de fundo\"]", picture);
    if (HasFatalFailure())
        return;
    auto after = capture_until(artifacts / "lyrics-background-after.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_veiled_orange).inside > p.width * p.height / 2 && count_rows(p, 0, SECOND_H, is_lyrics).inside > 500;
    });
    ASSERT_TRUE(after) << after.error() << "\n" << program->output();
    json now = state();
    EXPECT_EQ(now["isProjecting"], true) << now.dump();
    EXPECT_EQ(now["activeSlideIndex"], 1) << now.dump();
}

// Sends `command` from the phone, then reads its frames until the command's
// reply and a snapshot whose data `wanted` accepts have both come (or the
// phone falls silent); what did not come stays empty.
std::pair<std::optional<test::PhoneClient::Json>, std::optional<test::PhoneClient::Json>> command_and_snapshot(
    test::PhoneClient& phone, const std::string& command, const std::function<bool(const test::PhoneClient::Json&)>& wanted)
{
    std::optional<test::PhoneClient::Json> reply;
    std::optional<test::PhoneClient::Json> snapshot;
    phone.send(command);
    for (int frames = 0; frames < 20 && (!reply || !snapshot); ++frames) {
        auto frame = phone.receive(std::chrono::seconds(10));
        if (!frame)
            break;
        if ((*frame)["t"] == "reply")
            reply = frame;
        else if ((*frame)["t"] == "snapshot" && wanted((*frame)["data"]))
            snapshot = frame;
    }
    return { reply, snapshot };
}

// The phones' remote control through the console: the operator switches the
// server on in the options tab, the QR image on the page decodes to the address
// the page shows, a phone pairs with the code the page shows, steps the song
// with "next", and the second monitor and the phone's snapshot follow.
TEST_F(ProjectionScreenTest, APhonePairedWithTheShownCodeStepsTheProjection)
{
    wait_for_console();
    json monitors = eval("return await invoke('get_monitors', {});");
    ASSERT_EQ(monitors["ok"], true) << monitors.dump();
    ASSERT_GE(monitors["value"].size(), 2u) << "o servidor X mostra só um monitor: " << monitors.dump();
    choose_monitor(monitors["value"][1]["name"]);
    json title = eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");");
    ASSERT_EQ(title, SONG_TITLE) << program->output();
    ASSERT_EQ(eval("return await window.__orvalenTest.startProjection();"), true) << program->output();
    // The operator turns to the options once the song is on the projector:
    // the projection window takes the focus when it shows, and a click on the
    // console in that moment can be lost.
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();

    Remote remote;
    switch_on_remote(remote);
    if (HasFatalFailure())
        return;
    const std::string& url = remote.url;
    const std::string& code = remote.code;

    // A phone pairs with the shown code and receives the console's snapshot.
    const auto port = static_cast<uint16_t>(std::stoi(url.substr(std::string("http://127.0.0.1:").size())));
    test::PhoneClient phone(port);
    auto welcome = phone.hello({ { "code", code } });
    ASSERT_TRUE(welcome) << program->output();
    ASSERT_EQ((*welcome)["t"], "welcome") << welcome->dump();
    auto snapshot = (*welcome)["snapshot"];
    ASSERT_TRUE(snapshot.is_object()) << welcome->dump();
    EXPECT_EQ(snapshot["data"]["activeIndex"], 0) << snapshot.dump();
    EXPECT_EQ(snapshot["data"]["isProjecting"], true) << snapshot.dump();
    EXPECT_EQ(snapshot["data"]["item"]["title"], SONG_TITLE) << snapshot.dump();
    const auto first_version = snapshot["version"].get<int>();

    // "next" from the phone: its reply, the new snapshot and the second monitor.
    auto [reply, stepped] = command_and_snapshot(phone, R"({"t":"cmd","id":1,"seq":1,"cmd":"next","args":{"expectedIndex":0}})",
        [](const test::PhoneClient::Json& data) { return data["activeIndex"] == 1; });
    ASSERT_TRUE(reply) << "o celular não recebeu resposta\n" << program->output();
    EXPECT_EQ(reply->dump(), R"({"data":{"stopped":false},"id":1,"status":"ok","t":"reply"})");
    ASSERT_TRUE(stepped) << "o celular não recebeu o snapshot\n" << program->output();
    EXPECT_GT((*stepped)["version"].get<int>(), first_version);
    EXPECT_EQ((*stepped)["data"]["slide"]["content"], "NOVO DIA CANTA<br />ATÉ O FIM") << stepped->dump();

    EXPECT_EQ(state()["activeSlideIndex"], 1);
    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("NOVO DIA CANTA<br />ATÉ O FIM").dump() + ";"))
        << program->output();
    auto screen = capture_until(artifacts / "remote-next-slide-2.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_title).inside == 0 && count_rows(p, 0, SECOND_H, is_lyrics).inside > 500;
    });
    EXPECT_TRUE(screen) << screen.error();
    (void)program->screenshot(artifacts / "remote-both-monitors.png");

    // "next" on the last slide ends the projection: the phone's snapshot then
    // names no item, so its playlist marks nothing as on screen.
    auto [ended, idle] = command_and_snapshot(phone, R"({"t":"cmd","id":2,"seq":2,"cmd":"next","args":{"expectedIndex":1}})",
        [](const test::PhoneClient::Json& data) { return data["isProjecting"] == false; });
    ASSERT_TRUE(ended) << "o celular não recebeu resposta\n" << program->output();
    EXPECT_EQ(ended->dump(), R"({"data":{"stopped":true},"id":2,"status":"ok","t":"reply"})");
    ASSERT_TRUE(idle) << "o celular não recebeu o snapshot\n" << program->output();
    EXPECT_EQ((*idle)["data"]["item"], nullptr) << idle->dump();
    EXPECT_EQ((*idle)["data"]["slide"], nullptr) << idle->dump();
    EXPECT_EQ(state()["songTitle"], SONG_TITLE) << "a música continua selecionada no console";
    phone.close();
}

// A first start on a computer with two monitors and none remembered: the
// console stands on the first monitor, so the projection is prepared for the
// other one, and F5 puts the song there instead of over the console.
TEST_F(ProjectionScreenTest, AFreshStartChoosesTheMonitorWithoutTheConsoleAndF5ProjectsThere)
{
    wait_for_console();
    const std::string projector = second_monitor()["name"];
    ASSERT_TRUE(program->wait_until("main",
        "return window.__orvalenTest.state().selectedMonitor === " + json(projector).dump()
            + " && document.querySelector('[data-testid=monitor-select]').value === " + json(projector).dump() + ";"))
        << state().dump() << "\n" << program->output();
    ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), SONG_TITLE);
    ASSERT_TRUE(keys("key --clearmodifiers F5"));
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return window.__orvalenTest.state().isProjecting === true && "
                                                     "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();
    EXPECT_EQ(projection_window()["x"], SECOND_X) << projection_window().dump();
    auto shot = capture_until(artifacts / "fresh-start-f5.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500;
    });
    EXPECT_TRUE(shot) << shot.error() << "\n" << program->output();
    hold_on_second_monitor(projector, 3);
}

// The monitor remembered from a session on the console's monitor alone (the
// service prepared at home) does not send the projection over the console once a
// projector is connected: the projector is chosen, and the start-up's hidden
// window waits there.
struct RememberedConsoleMonitorScreenTest : ProjectionScreenTest {
    static constexpr const char* REMEMBERED = "DUMMY0";
    void SetUp() override { start({ { "save_setting", json { { "key", "last_projected_monitor" }, { "value", REMEMBERED } } } }); }
};

TEST_F(RememberedConsoleMonitorScreenTest, ARememberedConsoleMonitorGivesWayToTheProjector)
{
    wait_for_console();
    ASSERT_EQ(eval("return (await invoke('get_monitors', {})).value[0].name;"), REMEMBERED);
    const std::string projector = second_monitor()["name"];
    ASSERT_TRUE(program->wait_until("main", "return window.__orvalenTest.state().selectedMonitor === " + json(projector).dump() + ";"))
        << state().dump();
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|get_all_windows', {})).value.includes('projection');"))
        << program->output();
    EXPECT_EQ(projection_window()["x"], SECOND_X) << projection_window().dump();
    // The monitor poll does not move it either.
    pause_ms(3500);
    EXPECT_EQ(state()["selectedMonitor"], projector);
}

// Turns an output of the test X server off for the life of the guard, and on
// again in its place when the test ends early.
struct UnpluggedOutput {
    std::string name;
    bool off { false };
    VoidResult unplug()
    {
        auto done = test::run_command("xrandr --output " + name + " --off 2>&1");
        if (done.status != 0)
            return make_error("xrandr falhou: " + done.out);
        off = true;
        return {};
    }
    VoidResult plug()
    {
        auto done = test::run_command("xrandr --output " + name + " --mode " + std::to_string(SECOND_W) + "x" + std::to_string(SECOND_H)
            + " --pos " + std::to_string(SECOND_X) + "x0 2>&1");
        if (done.status != 0)
            return make_error("xrandr falhou: " + done.out);
        off = false;
        return {};
    }
    ~UnpluggedOutput()
    {
        if (off)
            (void)plug();
    }
};

// The projector's cable is pulled while a song is on it: the projection never
// moves onto the console's monitor; it stays paused with nothing shown and the
// console says why, and it comes back on the projector once that is plugged in
// again.
TEST_F(ProjectionScreenTest, AProjectorUnpluggedMidSongPausesTheProjectionUntilItIsBack)
{
    std::string projector;
    project_song_on_the_projector(projector, "unplug-before.png");
    if (HasFatalFailure())
        return;

    auto id = window_named("^Orvalen — Projeção$");
    ASSERT_TRUE(id) << id.error();
    auto watch = PlacementWatch::start(artifacts / "unplug-placement.xev");
    ASSERT_TRUE(watch) << watch.error();
    UnpluggedOutput output { projector };
    auto unplugged = output.unplug();
    ASSERT_TRUE(unplugged) << unplugged.error();
    ASSERT_TRUE(program->wait_until("main",
        "const m = document.querySelector('[data-testid=projection-paused]');\n"
        "return m !== null && m.textContent.includes('desconectado');"))
        << state().dump() << "\n" << program->output();
    (void)program->screenshot(artifacts / "unplug-paused.png");
    // Paused, not ended, and no projection window on any screen for a while:
    // the monitor poll and the window manager both get their chance.
    for (int tick = 0; tick < 24; ++tick) {
        json now = state();
        ASSERT_EQ(now["isProjecting"], true) << "após " << tick * 250 << " ms: " << now.dump();
        json window = projection_window();
        ASSERT_NE(window["visible"], true) << "após " << tick * 250 << " ms: " << window.dump();
        auto mapped = test::run_command("xdotool search --onlyvisible --name '^Orvalen — Projeção$' 2>/dev/null");
        ASSERT_TRUE(mapped.out.empty()) << "a projeção aparece com o projetor desligado, após " << tick * 250 << " ms";
        pause_ms(250);
    }

    // Not even for a moment before the console noticed.
    auto misplaced = (*watch)->shown_left_of(*id, SECOND_X);
    ASSERT_TRUE(misplaced) << misplaced.error();
    EXPECT_TRUE(misplaced->empty()) << misplaced->front();

    // Plugged in again: the song returns to the projector by itself.
    auto plugged = output.plug();
    ASSERT_TRUE(plugged) << plugged.error();
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << state().dump() << "\n" << program->output();
    EXPECT_EQ(projection_window()["x"], SECOND_X) << projection_window().dump();
    auto back = capture_until(artifacts / "unplug-back.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500;
    });
    EXPECT_TRUE(back) << back.error() << "\n" << program->output();
    EXPECT_TRUE(program->wait_until("main", "return document.querySelector('[data-testid=projection-paused]') === null;"));
    json now = state();
    EXPECT_EQ(now["isProjecting"], true) << now.dump();
    EXPECT_EQ(now["selectedMonitor"], projector) << now.dump();
}

// The projector's cable is pulled while a song is on it. The window manager
// moves the full-screen projection onto the console's monitor at once, so the
// window must leave the screen before it is drawn there: no frame of the
// console's monitor, read from the X server through the first seconds, shows
// the slide's text around the console's window. (Inside it the console shows
// its own preview of the slide, and for a moment after the screen shrinks the
// dummy server leaves the old screen's bytes there, torn, until the console
// paints again.)
TEST_F(ProjectionScreenTest, APulledProjectorCableNeverShowsTheLyricsOverTheConsole)
{
    using namespace std::chrono_literals;
    std::string projector;
    project_song_on_the_projector(projector, "pulled-before.png");
    if (HasFatalFailure())
        return;

    // The console's window with its frame and a margin, in the console monitor's pixels.
    json console;
    for (const auto& w : program->windows().value_or(json::array())) {
        if (w["label"] == "main")
            console = w;
    }
    ASSERT_TRUE(console.is_object()) << "sem janela principal";
    constexpr int MARGIN = 40;
    const Box console_box { console["x"].get<int>() - MARGIN, console["y"].get<int>() - MARGIN,
        console["x"].get<int>() + console["width"].get<int>() + MARGIN, console["y"].get<int>() + console["height"].get<int>() + 2 * MARGIN };

    auto console_monitor = x_monitor(0);
    ASSERT_TRUE(console_monitor) << console_monitor.error();
    constexpr int STEP = 2;
    auto started = ScreenSampler::start({ .region = *console_monitor, .step = STEP, .poll = 20ms });
    ASSERT_TRUE(started) << started.error();
    auto& sampler = *started;
    // The slide's text around the console's window.
    auto projected_pixels = [&](const Frame& f) {
        int count = 0;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const int px = console_monitor->x + x * STEP;
                const int py = console_monitor->y + y * STEP;
                if (px >= console_box.left && px < console_box.right && py >= console_box.top && py < console_box.bottom)
                    continue;
                const unsigned char* p = f.at(x, y);
                count += is_lyrics(p[0], p[1], p[2]) || is_title(p[0], p[1], p[2]) ? 1 : 0;
            }
        }
        return count;
    };
    pause_ms(300);
    for (const Frame& f : sampler->take())
        ASSERT_EQ(projected_pixels(f), 0) << "a letra já aparece fora do projetor";

    UnpluggedOutput output { projector };
    auto unplugged = output.unplug();
    ASSERT_TRUE(unplugged) << unplugged.error();
    const auto pulled = SampleClock::now();
    pause_ms(3000);
    std::vector<Frame> frames = sampler->take();
    int seen = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int pixels = projected_pixels(frames[i]);
        if (pixels == 0)
            continue;
        if (seen++ < 4)
            (void)save_ppm(frames[i], artifacts / ("pulled-over-console-" + std::to_string(seen) + ".ppm"));
        ADD_FAILURE() << "o slide aparece sobre o console " << std::chrono::duration_cast<std::chrono::milliseconds>(frames[i].damaged - pulled).count()
                      << " ms depois do cabo puxado (" << pixels << " pixels amostrados)";
    }
    EXPECT_GT(sampler->reads(), 30u) << "o console foi lido poucas vezes";
    json now = state();
    EXPECT_EQ(now["isProjecting"], true) << "pausada, não encerrada: " << now.dump();
}

// The projector's monitor is the one used last time, as on a church's own
// computer: the console prepares its window there at start-up. A first
// projection on a monitor chosen just now waits for that window's page to
// load, which on a loaded machine outlasts the server's 2 s wait for the
// console's acknowledgement (the phone then says the computer does not answer).
struct PhonePageScreenTest : ProjectionScreenTest {
    static constexpr const char* PROJECTOR = "DUMMY1";
    void SetUp() override { start({ { "save_setting", json { { "key", "last_projected_monitor" }, { "value", PROJECTOR } } } }); }
};

// The phone page itself, in headless Chromium: it opens the address read from
// the QR code, projects the song it found typed without accents and steps it.
TEST_F(PhonePageScreenTest, ThePhonePageOpenedFromTheQrCodeProjectsAndStepsASong)
{
    wait_for_console();
    ASSERT_EQ(second_monitor()["name"], PROJECTOR);
    choose_monitor(PROJECTOR);
    // The window prepared at start-up has loaded and shows the empty slide.
    auto prepared = [&] { return program->output().find("item_type='empty'") != std::string::npos; };
    for (int tick = 0; tick < 120 && !prepared(); ++tick)
        pause_ms(250);
    ASSERT_TRUE(prepared()) << program->output();
    json window = projection_window();
    EXPECT_EQ(window["x"], SECOND_X) << window.dump();
    Remote remote;
    switch_on_remote(remote);
    if (HasFatalFailure())
        return;
    // The address as zbarimg read it (checked equal to the shown one).
    const std::string address = remote.url;

    // The phone waits for this file before it taps "Próximo".
    test::TempDir scratch;
    const auto go_next = scratch / "go-next";
    const std::string command = "node '" ORVALEN_PHONE_CLIENT "' '" + address + "' 'coracao valente' " + json(ACCENTED_TITLE).dump()
        + " '" + artifacts.string() + "' '" + go_next.string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> phone(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(phone) << command;
    std::string seen;
    // The phone's next JSON line (other output is kept for the failure message).
    auto next_step = [&]() -> json {
        char line[8192];
        while (std::fgets(line, sizeof line, phone.get())) {
            seen += line;
            json step = json::parse(line, nullptr, false);
            if (step.is_object() && step.contains("step"))
                return step;
        }
        return json { { "step", "ended" } };
    };

    json paired = next_step();
    ASSERT_EQ(paired["step"], "paired") << seen << program->output();
    // The key left the address bar once it paired, and a session token was kept.
    EXPECT_EQ(paired["url"], address.substr(0, address.find('#'))) << paired.dump();
    EXPECT_EQ(paired["token"], true) << paired.dump();
    json found = next_step();
    ASSERT_EQ(found["step"], "found") << seen << program->output();
    EXPECT_EQ(found["hits"], 1) << found.dump();
    json projected = next_step();
    ASSERT_EQ(projected["step"], "projected") << seen << program->output();
    // Back on the live tab, whose preview shows the first slide.
    EXPECT_EQ(projected["tab"], "Ao vivo") << projected.dump();
    EXPECT_NE(projected["preview"].get<std::string>().find("LUZ DO AMANHÃ BRILHA"), std::string::npos) << projected.dump();

    // The song on the second monitor: its title in the band, its first strophe below.
    json now = state();
    EXPECT_EQ(now["isProjecting"], true) << now.dump();
    EXPECT_EQ(now["activeSlideIndex"], 0) << now.dump();
    auto first = capture_until(artifacts / "phone-projected-slide-1.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500 && count_rows(p, 0, CONTENT_TOP, is_title).inside > 100;
    });
    EXPECT_TRUE(first) << first.error() << "\n" << program->output();
    json slide = eval("return await invoke('get_current_slide', {});");
    EXPECT_EQ(slide["value"]["title"], ACCENTED_TITLE) << slide.dump();

    // "Próximo" on the phone.
    std::ofstream { go_next } << "go\n";
    json stepped = next_step();
    ASSERT_EQ(stepped["step"], "stepped") << seen << program->output();
    EXPECT_NE(stepped["preview"].get<std::string>().find("NOVO DIA CANTA"), std::string::npos) << stepped.dump();
    json done = next_step();
    ASSERT_EQ(done["step"], "done") << seen;
    EXPECT_EQ(done["errors"], json::array()) << done.dump();
    EXPECT_EQ(pclose(phone.release()), 0) << seen;

    ASSERT_TRUE(program->wait_until("main",
        INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value.content === " + json("NOVO DIA CANTA<br />ATÉ O FIM").dump() + ";"))
        << program->output();
    now = state();
    EXPECT_EQ(now["activeSlideIndex"], 1) << now.dump();
    EXPECT_EQ(now["isProjecting"], true) << now.dump();
    auto second = capture_until(artifacts / "phone-projected-slide-2.png", [](const Picture& p) {
        return count_rows(p, 0, SECOND_H, is_title).inside == 0 && count_rows(p, 0, SECOND_H, is_lyrics).inside > 500;
    });
    EXPECT_TRUE(second) << second.error() << "\n" << program->output();
    (void)program->screenshot(artifacts / "phone-both-monitors.png");

    // The console acknowledged both commands in time.
    const std::string log = program->output();
    for (const std::string name : { "projectSong", "next" })
        EXPECT_TRUE(std::regex_search(log, std::regex("\\[remote\\] ack " + name + " cmd_id=\\d+ status=Ok ms=\\d+"))) << name << "\n" << log;
}

}

namespace {

// The clock's digits in a colour of their own: no background and no slide
// text has pure green.
const std::string CLOCK_COLOR = "#00ff00";
bool is_clock_green(unsigned char r, unsigned char g, unsigned char b) { return r < 80 && g > 200 && b < 80; }

int sampled_pixels(const Frame& frame, PixelTest test)
{
    int n = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.at(x, y);
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    return n;
}

struct ClockThenPhoneScreenTest : ProjectionScreenTest {
    void SetUp() override { start({ { "save_setting", json { { "key", "clockColor" }, { "value", CLOCK_COLOR } } } }); }
};

// The clock is on the projector when a phone projects a song: the song takes
// the projector from the clock and keeps it past the clock's next ticks, the
// phone is told ok, and the console says what the projector shows.
TEST_F(ClockThenPhoneScreenTest, APhoneProjectingASongOverTheClockTakesTheProjectorFromIt)
{
    wait_for_console();
    const std::string projector = second_monitor()["name"];
    choose_monitor(projector);
    Remote remote;
    switch_on_remote(remote);
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(click_selector("[data-tab=clock]"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=clock-screen]') !== null;"));
    ASSERT_TRUE(click(button_named("[data-testid=clock-screen]", "Projetar")));
    auto clock_on = capture_until(artifacts / "phone-over-clock-before.png", [](const Picture& p) {
        return !bounds_of(p, is_clock_green).empty();
    });
    ASSERT_TRUE(clock_on) << clock_on.error() << "\n" << program->output();

    const auto port = static_cast<uint16_t>(std::stoi(remote.url.substr(std::string("http://127.0.0.1:").size())));
    test::PhoneClient phone(port);
    auto welcome = phone.hello({ { "code", remote.code } });
    ASSERT_TRUE(welcome && (*welcome)["t"] == "welcome") << (welcome ? welcome->dump() : "sem resposta") << "\n" << program->output();
    json id = eval("const found = await invoke('search_songs', { query: " + json(SONG_TITLE).dump() + ", category: 'Todas' });\n"
                   "return found.value.songs[0].id;");
    ASSERT_TRUE(id.is_number_integer()) << id.dump();

    auto monitor = x_monitor(1);
    ASSERT_TRUE(monitor) << monitor.error();
    auto sampler = ScreenSampler::start({ .region = *monitor, .step = 4 });
    ASSERT_TRUE(sampler) << sampler.error();
    const std::string command = R"({"t":"cmd","id":1,"seq":1,"cmd":"projectSong","args":{"songId":)" + std::to_string(id.get<int64_t>()) + "}}";
    auto [reply, snapshot] = command_and_snapshot(phone, command,
        [](const test::PhoneClient::Json& data) { return data["item"].is_object() && data["item"]["title"] == SONG_TITLE; });
    ASSERT_TRUE(reply) << "o celular não recebeu resposta\n" << program->output();
    EXPECT_EQ(reply->dump(), R"({"id":1,"status":"ok","t":"reply"})");
    EXPECT_TRUE(snapshot) << "o celular não recebeu o snapshot com o louvor\n" << program->output();

    // Three seconds of the projector, every frame: once the song is there, it
    // stays, and no digit of the clock comes back over it.
    pause_ms(3000);
    auto frames = (*sampler)->take();
    ASSERT_FALSE(frames.empty());
    const auto shows_song = [](const Frame& f) { return sampled_pixels(f, is_lyrics) > 20; };
    auto first = std::find_if(frames.begin(), frames.end(), shows_song);
    ASSERT_NE(first, frames.end()) << "o louvor nunca apareceu no projetor em " << frames.size() << " quadros\n" << program->output();
    for (auto f = first; f != frames.end(); ++f) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(f->grabbed - first->grabbed).count();
        if (!shows_song(*f) || sampled_pixels(*f, is_clock_green) > 0) {
            (void)save_ppm(*f, artifacts / "phone-over-clock-fault.ppm");
            FAIL() << "o relógio voltou sobre o louvor " << ms << " ms depois de o louvor aparecer (quadro "
                   << (f - frames.begin()) << " de " << frames.size() << ")";
        }
    }
    auto last = (*sampler)->latest();
    ASSERT_TRUE(last);
    EXPECT_GT(std::chrono::duration_cast<std::chrono::milliseconds>(SampleClock::now() - first->grabbed).count(), 2500);
    (void)save_ppm(*last, artifacts / "phone-over-clock-after.ppm");

    // The console says the same as the projector.
    json now = state();
    EXPECT_EQ(now["isProjecting"], true) << now.dump();
    EXPECT_EQ(now["isProjectingClock"], false) << now.dump();
    EXPECT_EQ(now["projectingTab"], "songs") << now.dump();
    EXPECT_EQ(now["songTitle"], SONG_TITLE) << now.dump();
    json slide = eval("return await invoke('get_current_slide', {});");
    EXPECT_EQ(slide["value"]["content"], "LUZ DO AMANHÃ BRILHA<br />SOBRE OS MONTES") << slide.dump();
    phone.close();
}

// A typo fixed during the service: the operator freezes the projected song,
// opens the editor, changes its first strophe from two lines to four and
// saves; back on the songs tab the slide cards show the saved text, and once
// unfrozen the projector does too.
TEST_F(ProjectionScreenTest, ASongSavedInTheEditorWhileProjectedReachesTheCardsAndTheProjector)
{
    wait_for_console();
    choose_monitor(second_monitor()["name"]);
    ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), SONG_TITLE);
    ASSERT_TRUE(keys("key --clearmodifiers F5"));
    auto before = capture_until(artifacts / "edited-before.png", [](const Picture& p) {
        return count_rows(p, CONTENT_TOP, SECOND_H, is_lyrics).inside > 500;
    });
    ASSERT_TRUE(before) << before.error() << "\n" << program->output();
    const Box old_text = bounds_of(*before, is_lyrics);

    // Frozen, the tabs open without the stop question.
    ASSERT_TRUE(keys("key --clearmodifiers F10"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=freeze]').getAttribute('aria-pressed') === 'true';"));
    ASSERT_TRUE(click_selector("[data-tab=editor]"));
    const std::string listed = "[...document.querySelectorAll('[data-testid=editor-list] [role=listitem]')].find((b) => b.textContent.includes("
        + json(SONG_TITLE).dump() + "))";
    ASSERT_TRUE(wait_for("return " + listed + " !== undefined;")) << program->output();
    ASSERT_TRUE(click(listed));
    ASSERT_TRUE(wait_for("return document.querySelector('form textarea').value.startsWith('Luz do amanhã');"));
    ASSERT_TRUE(click_selector("form textarea"));
    ASSERT_TRUE(keys("key --clearmodifiers ctrl+a BackSpace"));
    for (const char* line : { "Luz do amanha brilha", "sobre os montes", "linha corrigida", "mais uma linha" }) {
        ASSERT_TRUE(keys(std::string("type --delay 15 '") + line + "'"));
        ASSERT_TRUE(keys("key Return"));
    }
    ASSERT_TRUE(keys("key Return type --delay 15 'Novo dia canta'"));
    ASSERT_TRUE(wait_for("return document.querySelector('form textarea').value.split('\\n').length === 6;"))
        << eval("return document.querySelector('form textarea').value;").dump();
    ASSERT_TRUE(click(button_named("form", "Salvar Alterações")));
    ASSERT_TRUE(wait_for("return document.body.textContent.includes('atualizado com sucesso');")) << program->output();

    // The cards of the songs tab show the saved strophe.
    ASSERT_TRUE(click_selector("[data-tab=songs]"));
    ASSERT_TRUE(wait_for("const card = document.querySelector('[data-slide-card=\"0\"]');\n"
                         "return card !== null && card.textContent.includes('LINHA CORRIGIDA');"))
        << eval("return [...document.querySelectorAll('[data-slide-card]')].map((c) => c.textContent);").dump();

    // Unfrozen: the projector shows the four lines.
    ASSERT_TRUE(keys("key --clearmodifiers F10"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=freeze]').getAttribute('aria-pressed') === 'false';"));
    auto after = capture_until(artifacts / "edited-after.png", [&](const Picture& p) {
        const Box text = bounds_of(p, is_lyrics);
        return !text.empty() && (text.bottom - text.top) * 2 > (old_text.bottom - old_text.top) * 3;
    });
    EXPECT_TRUE(after) << after.error() << ": a letra continua com " << old_text.text() << "\n" << program->output();
    json slide = eval("return await invoke('get_current_slide', {});");
    EXPECT_EQ(slide["value"]["content"], "LUZ DO AMANHA BRILHA<br />SOBRE OS MONTES<br />LINHA CORRIGIDA<br />MAIS UMA LINHA") << slide.dump();
    EXPECT_EQ(state()["isProjecting"], true);
}

}
