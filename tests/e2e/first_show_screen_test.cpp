// The projection window's first show, frame by frame at the screen: the second
// monitor shows nothing until the window comes, and then the slide it came for.
// No blank window, no loading screen, no black frame and no slide from an
// earlier projection may reach the projector in between, whether the window
// was prepared at start on another monitor (so F5 builds a new one) or was
// hidden by a stop and is shown again for another song.
#include "support/console_screen.hpp"
#include "support/runner.hpp"
#include "support/screen_sampler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using namespace test::screen;
using namespace std::chrono_literals;

const std::string DAWN = "Alvorada Teste";
const std::string DUSK = "Entardecer Teste";
constexpr int STEP = 4;
constexpr const char* DESKTOP = "#2f6b4f";

// The lyrics colour, anti-aliased edges included, over any background.
bool is_text(unsigned char r, unsigned char g, unsigned char b) { return r > 150 && g < 110 && b > 150; }
// A blank window or the loading page: light all over.
bool is_light(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g > 200 && b > 200; }
bool shows_slide(const Frame& f) { return share_of(f, is_text) > 0.001 && share_of(f, is_black) < 0.5; }

struct FirstShowScreenTest : ConsoleScreenTest {
    std::unique_ptr<ScreenSampler> sampler;
    std::string first_monitor;
    std::string second_name;

    void start()
    {
        launch(ORVALEN_TEST_PROGRAM, ORVALEN_ARTIFACTS_DIR, [](const std::filesystem::path& home) -> VoidResult {
            return test::run_runner_script(ORVALEN_CMD, home,
                {
                    { "add_song", json { { "title", DAWN }, { "content", "Raia o dia\nsobre o monte\n\nCantam as aves\nno jardim" }, { "collectionName", "Testes" } } },
                    { "add_song", json { { "title", DUSK }, { "content", "Cai a tarde\nem silêncio\n\nVem a noite\nserena" }, { "collectionName", "Testes" } } },
                    { "save_setting", json { { "key", "songLyricsColor" }, { "value", MAGENTA } } },
                    { "save_setting", json { { "key", "songTitleColor" }, { "value", MAGENTA } } },
                });
        });
        if (HasFatalFailure())
            return;
        // A desktop of its own colour, as a church computer's is: on the dummy
        // server's black root a window mapped before it painted would pass unseen.
        auto painted = test::run_command("xsetroot -solid '" + std::string(DESKTOP) + "' 2>&1");
        ASSERT_EQ(painted.status, 0) << painted.out;
        wait_for_console();
        wait_for_quiet_page();
        if (HasFatalFailure())
            return;
        json second = second_monitor();
        ASSERT_TRUE(second.is_object());
        second_name = second["name"];
        json monitors = eval("return await invoke('get_monitors', {});");
        first_monitor = monitors["value"][0]["name"];
        // The window prepared at start stands hidden on one of the monitors.
        ASSERT_TRUE(wait_for("return (await invoke('plugin:window|get_all_windows', {})).value.includes('projection');"));
        auto monitor = x_monitor(1);
        ASSERT_TRUE(monitor) << monitor.error();
        auto started = ScreenSampler::start({ .region = *monitor, .step = STEP });
        ASSERT_TRUE(started) << started.error();
        sampler = std::move(*started);
    }

    void select_song(const std::string& title)
    {
        ASSERT_EQ(eval("return await window.__orvalenTest.selectFirstSong(" + json(title).dump() + ");"), title);
    }

    void press(const std::string& key) { EXPECT_TRUE(keys("key --clearmodifiers " + key)); }

    // The monitor as it stands now, once nothing has changed on it for a while.
    Frame still()
    {
        EXPECT_TRUE(sampler->wait_quiet(900ms, 20s)) << "a tela não parou de mudar";
        sampler->take();
        return *sampler->latest();
    }

    // After the key that shows the projection: waits for the slide to settle on
    // screen and fails on every frame in between that shows a blank window or
    // the loading page, or the lines of the slide `previous` (when given).
    void expect_straight_to_slide(const std::string& name, const Frame& before, const Frame* previous = nullptr)
    {
        const auto deadline = SampleClock::now() + 30s;
        while (SampleClock::now() < deadline) {
            auto now = sampler->latest();
            if (now && shows_slide(*now) && sampler->wait_quiet(900ms, 10s))
                break;
            pause_ms(50);
        }
        std::vector<Frame> frames = sampler->take();
        auto after = sampler->latest();
        ASSERT_TRUE(after.has_value());
        ASSERT_TRUE(shows_slide(*after)) << name << ": o slide não apareceu no projetor\n" << program->output();
        std::vector<std::string> faults;
        int index = 0;
        for (const Frame& frame : frames) {
            ++index;
            std::string wrong;
            if (share_of(frame, is_light) > 0.3)
                wrong = "janela em branco ou tela de carregamento";
            if (share_of(frame, is_black) > 0.5)
                wrong = "quadro preto";
            if (previous && judge(frame, *previous, *after, {}, is_text).text_before > 0.3)
                wrong = "texto do slide anterior";
            if (wrong.empty())
                continue;
            faults.push_back(name + ", quadro " + std::to_string(index) + " de " + std::to_string(frames.size()) + ": " + wrong);
            (void)save_ppm(frame, artifacts / "first-show" / (name + "-" + std::to_string(index) + ".ppm"));
        }
        (void)save_ppm(before, artifacts / "first-show" / (name + "-antes.ppm"));
        (void)save_ppm(*after, artifacts / "first-show" / (name + "-depois.ppm"));
        std::cout << "[primeira exibição] " << name << ": " << frames.size() << " quadro(s), " << faults.size() << " com defeito\n";
        std::string list;
        for (const auto& line : faults)
            list += "  " + line + "\n";
        EXPECT_TRUE(faults.empty()) << faults.size() << " quadro(s) antes do slide (capturas em " << (artifacts / "first-show").string() << "):\n"
                                    << list;
    }
};

TEST_F(FirstShowScreenTest, F5OnAnotherMonitorThanThePreparedWindowShowsOnlyTheSlide)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    // The operator points the projection elsewhere and back: the prepared
    // window goes, and F5 has to build one on the projector.
    choose_monitor(first_monitor);
    ASSERT_TRUE(wait_for("return !(await invoke('plugin:window|get_all_windows', {})).value.includes('projection');"));
    choose_monitor(second_name);
    select_song(DAWN);
    const Frame before = still();
    press("F5");
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().isProjecting === true;"));
    expect_straight_to_slide("f5-novo-monitor", before);
}

TEST_F(FirstShowScreenTest, ProjectingAgainAfterAStopNeverShowsThePreviousSlide)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    choose_monitor(second_name);
    select_song(DAWN);
    press("F5");
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().isProjecting === true;"));
    press("Right");
    ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && s.value.content.startsWith('CANTAM');"));
    Frame previous = still();
    ASSERT_TRUE(shows_slide(previous)) << "o segundo slide não está no projetor";

    press("Escape");
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().isProjecting === false;"));
    const auto deadline = SampleClock::now() + 10s;
    while (SampleClock::now() < deadline && shows_slide(*sampler->latest()))
        pause_ms(50);
    const Frame hidden = still();
    ASSERT_FALSE(shows_slide(hidden)) << "a janela continuou no projetor depois de parar";

    select_song(DUSK);
    press("F5");
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().isProjecting === true;"));
    expect_straight_to_slide("de-novo-apos-parar", hidden, &previous);
}

}
