// What the congregation sees between two slides, frame by frame: the real
// program (test build) projects on the second monitor while the screen sampler
// keeps every distinct frame the X server shows there. The operator steps a
// song across its two built-in backgrounds, changes the lyrics background on
// the settings tab while projecting, steps onto the new picture, steps Bible
// verses and runs a slideshow with its fade. No frame in between may show
// the background black (the slide's own black under a background not painted
// yet), nor the old text on the new background.
#include "support/console_screen.hpp"
#include "support/runner.hpp"
#include "support/screen_sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using namespace test::screen;
using namespace std::chrono_literals;

const std::string SONG_TITLE = "Cântico das Cores";
// Three slides: the first on the title background, the others on the lyrics one.
const std::string SONG_CONTENT = "Manhã serena\nsobre o vale\n\nRios cantam\nde alegria\n\nNoite calma\nestrelas brilham";
const std::vector<std::string> SLIDES { "MANHÃ SERENA<br />SOBRE O VALE", "RIOS CANTAM<br />DE ALEGRIA", "NOITE CALMA<br />ESTRELAS BRILHAM" };

bool is_green(unsigned char r, unsigned char g, unsigned char b) { return r < 60 && g > 200 && b < 60; }
bool is_blue(unsigned char r, unsigned char g, unsigned char b) { return r < 60 && g < 60 && b > 200; }

// Text anywhere near the lyrics colour (anti-aliased edges over any background).
bool is_text(unsigned char r, unsigned char g, unsigned char b) { return r > 150 && g < 110 && b > 150; }

// Sampled pixels between text and the nearest background probe (shadows spread ~50 px).
constexpr int PROBE_MARGIN = 16;
constexpr int STEP = 4;

VoidResult write_png(const std::filesystem::path& file, const std::string& picture)
{
    std::filesystem::create_directories(file.parent_path());
    auto made = test::run_command("convert -size " + std::to_string(SECOND_W) + "x" + std::to_string(SECOND_H) + " '" + picture + "' 'PNG24:"
        + file.string() + "' 2>&1");
    if (made.status != 0)
        return make_error("convert falhou: " + made.out);
    return {};
}

struct FramesScreenTest : ConsoleScreenTest {
    std::unique_ptr<ScreenSampler> sampler;
    std::optional<Frame> settled;
    // Every fault seen, one line each, and how many frames were judged.
    std::vector<std::string> faults;
    int judged { 0 };
    int black_frames { 0 };
    // The last key sent, for the figures printed with each step (not asserted).
    SampleClock::time_point pressed;

    std::filesystem::path picture() const { return program->home() / "fotos" / "fundo-louvor.png"; }

    void start()
    {
        launch(ORVALEN_TEST_PROGRAM, ORVALEN_ARTIFACTS_DIR, [](const std::filesystem::path& home) -> VoidResult {
            TRY_VOID(write_png(home / "fotos" / "verde.png", "xc:#00ff00"));
            TRY_VOID(write_png(home / "fotos" / "azul.png", "xc:#0000ff"));
            // The operator's own lyrics background: light, so that neither black nor the built-in ones look like it.
            TRY_VOID(write_png(home / "fotos" / "fundo-louvor.png", "gradient:#e0b060-#60c0e0"));
            const json slideshow { { "order", json::array() }, { "intervalSec", 3 }, { "transition", "fade" }, { "durations", json::object() } };
            return test::run_runner_script(ORVALEN_CMD, home,
                {
                    { "add_song", json { { "title", SONG_TITLE }, { "content", SONG_CONTENT }, { "collectionName", "Testes" } } },
                    { "save_setting", json { { "key", "songLyricsColor" }, { "value", MAGENTA } } },
                    { "save_setting", json { { "key", "songTitleColor" }, { "value", MAGENTA } } },
                    { "save_setting", json { { "key", "bibleLyricsColor" }, { "value", MAGENTA } } },
                    { "save_setting", json { { "key", "bibleTitleColor" }, { "value", MAGENTA } } },
                    { "create_gallery_tag", json { { "name", "Cores" } } },
                    { "import_images", json { { "paths", { (home / "fotos" / "verde.png").string(), (home / "fotos" / "azul.png").string() } }, { "tagIds", { 1 } } } },
                    { "save_setting", json { { "key", "slideshow_tag_1" }, { "value", slideshow.dump() } } },
                });
        });
        if (HasFatalFailure())
            return;
        wait_for_console();
        wait_for_quiet_page();
        if (HasFatalFailure())
            return;
        auto monitor = x_monitor(1);
        ASSERT_TRUE(monitor) << monitor.error();
        auto started = ScreenSampler::start({ .region = *monitor, .step = STEP });
        ASSERT_TRUE(started) << started.error();
        sampler = std::move(*started);
        settled = sampler->latest();
    }

    void expect_ok(const VoidResult& done) { EXPECT_TRUE(done) << done.error() << "\n" << program->output(); }

    // After one change by the operator: waits for the screen to change and then
    // to stay still, and judges every frame shown meanwhile against the settled
    // frames before and after. `changes` is false where the screen may rightly stay.
    void settle(const std::string& name, bool changes = true)
    {
        const auto deadline = SampleClock::now() + 15s;
        while (changes && SampleClock::now() < deadline) {
            auto now = sampler->latest();
            if (now && settled && now->rgb != settled->rgb)
                break;
            pause_ms(50);
        }
        EXPECT_TRUE(sampler->wait_quiet(900ms, 20s)) << name << ": a tela não parou de mudar";
        std::vector<Frame> frames = sampler->take();
        auto after = sampler->latest();
        ASSERT_TRUE(after.has_value());
        if (changes) {
            EXPECT_FALSE(frames.empty()) << name << ": a tela não mudou";
        }
        EXPECT_LT(share_of(*after, is_black), 0.5) << name << ": a tela ficou preta";
        const Frame before = settled.value_or(*after);
        const auto probes = background_probes(before, *after, is_text, PROBE_MARGIN);
        int index = 0;
        for (const Frame& frame : frames) {
            ++index;
            ++judged;
            const Verdict verdict = judge(frame, before, *after, probes, is_text);
            if (verdict.black > 0.5)
                ++black_frames;
            const std::string wrong = fault(verdict);
            if (wrong.empty())
                continue;
            const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(
                (index < static_cast<int>(frames.size()) ? frames[static_cast<size_t>(index)].grabbed : SampleClock::now()) - frame.grabbed);
            faults.push_back(name + ", quadro " + std::to_string(index) + " de " + std::to_string(frames.size()) + " (~" + std::to_string(shown.count())
                + " ms): " + wrong);
            (void)save_ppm(frame, artifacts / "frames" / (name + "-" + std::to_string(index) + ".ppm"));
        }
        if (!frames.empty()) {
            const auto since = [&](SampleClock::time_point t) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t - pressed).count()); };
            std::cout << "[quadros] " << name << ": " << frames.size() << " quadro(s), o primeiro " << since(frames.front().damaged) << " ms e o último "
                      << since(frames.back().damaged) << " ms após a última tecla\n";
            (void)save_ppm(before, artifacts / "frames" / (name + "-antes.ppm"));
            (void)save_ppm(*after, artifacts / "frames" / (name + "-depois.ppm"));
        }
        settled = after;
    }

    // Waits until the screen shows `shown` and stays still; what came before is
    // not judged. False when it never does.
    bool first_show(bool (*shown)(const Frame&))
    {
        const auto deadline = SampleClock::now() + 30s;
        while (SampleClock::now() < deadline) {
            auto now = sampler->latest();
            if (now && shown(*now) && sampler->wait_quiet(900ms, 10s)) {
                // For the record: how long the window showed something else first.
                std::vector<Frame> frames = sampler->take();
                const auto first = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return !settled || f.rgb != settled->rgb; });
                const auto slide = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return shown(f); });
                if (first != frames.end() && slide != frames.end()) {
                    std::cout << "[quadros] primeira exibição: " << std::chrono::duration_cast<std::chrono::milliseconds>(slide->damaged - first->damaged).count()
                              << " ms de " << (slide - first) << " quadro(s) antes do conteúdo\n";
                }
                settled = sampler->latest();
                return shown(*settled);
            }
            pause_ms(50);
        }
        return false;
    }

    // Opens the console tab `tab`; when the console asks whether to stop the
    // projection for it, the operator says yes.
    void open_tab_stopping(const std::string& tab)
    {
        expect_ok(click_selector("[data-tab=" + tab + "]"));
        const std::string stop = button_named("[role=dialog]", "Parar e Trocar");
        ASSERT_TRUE(wait_for("return window.__orvalenTest.state().activeTab === '" + tab + "' || " + stop + " !== undefined;"));
        if (eval("return " + stop + " !== undefined;") == true)
            expect_ok(click(stop));
        ASSERT_TRUE(wait_for("return window.__orvalenTest.state().activeTab === '" + tab + "' && !window.__orvalenTest.state().isProjecting;"));
        // The projection window is hidden now: what comes next is a first show.
        settled.reset();
    }

    void press(const std::string& key)
    {
        pressed = SampleClock::now();
        expect_ok(keys("key --clearmodifiers " + key));
    }

    // Keys pressed in the console, the slide the song is on then, and the judgement of the frames between.
    struct SongStep {
        std::string name;
        std::vector<std::string> keys;
        size_t slide { 0 };
    };
    void step_song(const std::vector<SongStep>& steps)
    {
        for (const SongStep& step : steps) {
            for (const auto& key : step.keys)
                press(key);
            const std::string content = SLIDES.at(step.slide);
            ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && s.value.content === "
                + json(content).dump() + ";"))
                << step.name;
            settle(step.name);
        }
    }
};

TEST_F(FramesScreenTest, NoSlideChangeShowsABlackBackgroundOrOldTextOnTheNewOne)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    json second = second_monitor();
    ASSERT_TRUE(second.is_object());
    choose_monitor(second["name"]);
    ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), SONG_TITLE);

    // A song across its two built-in backgrounds, both ways.
    press("F5");
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().isProjecting === true;"));
    // The window's first show is not judged (it comes over whatever the monitor
    // showed before); it ends with the first slide on its background.
    ASSERT_TRUE(first_show([](const Frame& f) { return share_of(f, is_text) > 0.001 && share_of(f, is_black) < 0.5; }));
    step_song({ { "musica-2", { "Right" }, 1 }, { "musica-3", { "Right" }, 2 }, { "musica-volta-1", { "Left", "Left" }, 0 }, { "musica-2-de-novo", { "Right" }, 1 } });

    // The lyrics background changed on the settings tab while slide 2 is on screen.
    expect_ok(click_selector("[data-tab=settings]"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=settings-panel]') !== null;"));
    expect_ok(click("[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent.trim() === 'LOUVOR')"));
    expect_ok(click_selector("button[aria-label='Trocar imagem de fundo']"));
    expect_ok(answer_file_dialog(*program, picture(), artifacts / "frames-file-dialog.png"));
    // The button shows the copy the program keeps, no longer the built-in picture.
    ASSERT_TRUE(wait_for("const img = document.querySelector(\"button[aria-label='Trocar imagem de fundo'] img\");\n"
                         "return img !== null && !img.src.includes('bg-song-body');"));
    // When the console sends the slide again with the new picture, the screen
    // must change within this step; otherwise the picture comes with the next slide.
    const bool resent = static_cast<bool>(program->wait_until("main",
        test::INVOKE + "const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && !(s.value.background ?? '').includes('bg-song-body');",
        std::chrono::seconds(5)));
    settle("ajustes-fundo", resent);

    // Back on the song: onto the picture, off it to the title slide, onto it again.
    expect_ok(click_selector("[data-tab=songs]"));
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().activeTab === 'songs';"));
    step_song({ { "imagem-3", { "Right" }, 2 }, { "imagem-volta-1", { "Left", "Left" }, 0 }, { "imagem-2", { "Right" }, 1 } });

    // A Bible verse: the tab change stops the song (the console asks first), the
    // verse chosen with clicks is projected anew, the next one comes by key.
    open_tab_stopping("bible");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=bible-panel] button span') !== null;"));
    expect_ok(click("[...document.querySelectorAll('[data-testid=bible-panel] button')].find((b) => b.querySelector('span')?.textContent === 'João')"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=bible-heading]').textContent === 'João';"));
    expect_ok(click(button_named("[data-testid=bible-chapters]", "3")));
    ASSERT_TRUE(wait_for("return document.querySelector(\"[data-testid=bible-verses] button[aria-label='Versículo 16']\") !== null;"));
    expect_ok(click_selector("[data-testid=bible-verses] button[aria-label='Versículo 16']"));
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().bibleSlideIndex === 15;"));
    press("F5");
    ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && s.value.title === 'João 3:16';"));
    ASSERT_TRUE(first_show([](const Frame& f) { return share_of(f, is_text) > 0.001 && share_of(f, is_black) < 0.5; }));
    press("Right");
    ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && s.value.title === 'João 3:17';"));
    settle("biblia-17");
    press("Left");
    ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && s.value.title === 'João 3:16';"));
    settle("biblia-16");

    // A slideshow with its fade: the first picture, then two fades.
    open_tab_stopping("gallery");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=filter-chips]') !== null;"));
    expect_ok(click_selector("[data-testid=filter-chips] button[aria-label=\"Cores, 2 imagens\"]"));
    ASSERT_TRUE(wait_for("const b = " + button_named("[data-testid=slideshow-panel]", "Iniciar apresentação") + "; return b !== undefined && !b.disabled;"));
    expect_ok(click(button_named("[data-testid=slideshow-panel]", "Iniciar apresentação")));
    ASSERT_TRUE(first_show([](const Frame& f) { return std::max(share_of(f, is_green), share_of(f, is_blue)) > 0.8; }));
    settle("galeria-2");
    settle("galeria-3");
    settle("galeria-4");
    auto now = sampler->latest();
    ASSERT_TRUE(now.has_value());
    EXPECT_GT(std::max(share_of(*now, is_green), share_of(*now, is_blue)), 0.8) << "a apresentação não mostra as imagens";

    std::string list;
    for (const auto& line : faults)
        list += "  " + line + "\n";
    std::cout << "[quadros] " << judged << " quadros julgados, " << black_frames << " com fundo preto, " << faults.size() << " com defeito\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " quadro(s) com defeito (capturas em " << (artifacts / "frames").string() << "):\n" << list;
}

}
