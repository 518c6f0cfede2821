// The screen sampler against the X server of tests/e2e/with-display: the
// second monitor's rectangle comes from XRandR, and a change of the root
// window's colour arrives as a new frame of that colour, with its times in order.
#include "support/program_driver.hpp"
#include "support/screen_sampler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace test::screen;
using namespace std::chrono_literals;

// Has the same signature as is_black, so the two can stand in one conditional expression as the
// predicate for share_of.
bool is_red(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 60 && b < 60; }

TEST(ScreenSamplerTest, SeesEachColourOfTheRootWindowOnTheSecondMonitor)
{
    auto monitor = x_monitor(1);
    ASSERT_TRUE(monitor) << monitor.error();
    EXPECT_EQ(monitor->x, 1920);
    EXPECT_GT(monitor->width, 0);

    // The root window is black before sampling starts, so the loop's first colour, red, is a real
    // change.
    ASSERT_EQ(test::run_command("xsetroot -solid '#000000' 2>&1").status, 0);
    auto sampler = ScreenSampler::start({ .region = *monitor, .step = 4, .poll = 0ms });
    ASSERT_TRUE(sampler) << sampler.error();
    // Frames from start-up are let settle and then discarded by take(), so the loop sees only
    // frames caused by its own colour changes.
    ASSERT_TRUE((*sampler)->wait_quiet(300ms, 5s));
    (void)(*sampler)->take();

    // Damage notices alone (no polling) must bring both changes.
    for (const std::string colour : { "#ff0000", "#000000" }) {
        // Read before xsetroot runs, so it is a lower bound: before <= damaged <= grabbed must
        // hold for the last frame.
        const auto before = SampleClock::now();
        ASSERT_EQ(test::run_command("xsetroot -solid '" + colour + "' 2>&1").status, 0);
        ASSERT_TRUE((*sampler)->wait_quiet(300ms, 5s));
        auto frames = (*sampler)->take();
        ASSERT_FALSE(frames.empty()) << colour;
        const Frame& last = frames.back();
        // Sampling one pixel in 4 rounds the width up: 1920 gives 480, and 1366 gives 1369 / 4 =
        // 342.
        EXPECT_EQ(last.width, (monitor->width + 3) / 4);
        EXPECT_GE(last.damaged, before);
        EXPECT_LE(last.damaged, last.grabbed);
        EXPECT_GT(share_of(last, colour == "#ff0000" ? is_red : is_black), 0.99) << colour;
    }
}

}

namespace {

// Small frames for the judge: a background colour everywhere but a strip, and
// a text block at some columns.
struct Look {
    std::array<uint8_t, 3> background;
    std::array<uint8_t, 3> strip;
    // A negative column means no text block.
    int text_from { -1 };
};

constexpr std::array<uint8_t, 3> MAGENTA { 255, 0, 255 };
constexpr std::array<uint8_t, 3> BLACK { 0, 0, 0 };
constexpr std::array<uint8_t, 3> BLUE { 10, 20, 120 };
constexpr std::array<uint8_t, 3> ORANGE { 160, 80, 10 };
constexpr std::array<uint8_t, 3> GREEN { 20, 160, 40 };

// Of the five colours here only MAGENTA passes, so text pixels cannot be mistaken for a background
// or strip.
bool is_magenta(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 80 && b > 200; }

// Paints 60 by 40 pixels: the strip fills rows 0 to 5, and the text block is 8 columns wide on
// rows 15 to 24, so the two never overlap.
Frame frame_of(const Look& look)
{
    Frame f;
    f.width = 60;
    f.height = 40;
    f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const bool text = look.text_from >= 0 && x >= look.text_from && x < look.text_from + 8 && y >= 15 && y < 25;
            const auto& colour = text ? MAGENTA : (y < 6 ? look.strip : look.background);
            // Pixels are packed row by row, three bytes each: x = 5, y = 15 starts at byte (15 *
            // 60 + 5) * 3 = 2715.
            std::copy(colour.begin(), colour.end(), f.rgb.begin() + (static_cast<ptrdiff_t>(y) * f.width + x) * 3);
        }
    }
    return f;
}

TEST(ScreenJudgeTest, NamesWhatIsWrongWithAFrameBetweenTwoSlides)
{
    struct Case {
        const char* name;
        Look before;
        Look after;
        Look frame;
        std::string fault;
    };
    // Old text covers columns 5 to 12 and new text 40 to 47, so their positions never overlap.
    const Look old_slide { BLUE, BLUE, 5 };
    const Look new_slide { ORANGE, ORANGE, 40 };
    // Two backgrounds alike but for a strip along the top.
    const Look old_strip { BLUE, GREEN, 5 };
    // Only the top 6 of 40 rows differ from old_strip's background, 15% of the frame, so old and
    // new can be told apart there alone.
    const Look new_strip { BLUE, BLUE, 40 };
    // An empty fault means the frame is accepted, as both the old and the new slide are.
    const std::vector<Case> cases {
        { "the new slide itself", old_slide, new_slide, new_slide, "" },
        { "the old slide still", old_slide, new_slide, old_slide, "" },
        { "new text on black", old_slide, new_slide, { BLACK, BLACK, 40 }, "fundo preto (100% do fundo)" },
        { "old text on the new background", old_slide, new_slide, { ORANGE, ORANGE, 5 }, "texto antigo sobre o fundo novo" },
        { "new text on the old background", old_slide, new_slide, { BLUE, BLUE, 40 }, "texto novo sobre o fundo antigo" },
        { "new text on the old strip", old_strip, new_strip, { BLUE, GREEN, 40 }, "texto novo sobre o fundo antigo" },
        { "the new slide of the strip", old_strip, new_strip, new_strip, "" },
    };
    for (const auto& c : cases) {
        const Frame before = frame_of(c.before);
        const Frame after = frame_of(c.after);
        // Probes are computed from the two slides, not from the judged frame, and the same text
        // predicate goes to both calls.
        const auto probes = background_probes(before, after, is_magenta, 2);
        EXPECT_EQ(fault(judge(frame_of(c.frame), before, after, probes, is_magenta)), c.fault) << c.name;
    }
}

}
