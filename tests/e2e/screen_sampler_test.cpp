// The screen sampler against the X server of tests/e2e/with-display: the
// second monitor's rectangle comes from XRandR, and a change of the root
// window's colour arrives as a new frame of that colour, with its times in order.
#include "support/program_driver.hpp"
#include "support/screen_sampler.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace test::screen;
using namespace std::chrono_literals;

bool is_red(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 60 && b < 60; }

TEST(ScreenSamplerTest, SeesEachColourOfTheRootWindowOnTheSecondMonitor)
{
    auto monitor = x_monitor(1);
    ASSERT_TRUE(monitor) << monitor.error();
    EXPECT_EQ(monitor->x, 1920);
    EXPECT_GT(monitor->width, 0);

    ASSERT_EQ(test::run_command("xsetroot -solid '#000000' 2>&1").status, 0);
    auto sampler = ScreenSampler::start({ .region = *monitor, .step = 4, .poll = 0ms });
    ASSERT_TRUE(sampler) << sampler.error();
    ASSERT_TRUE((*sampler)->wait_quiet(300ms, 5s));
    (void)(*sampler)->take();

    // Damage notices alone (no polling) must bring both changes.
    for (const std::string colour : { "#ff0000", "#000000" }) {
        const auto before = SampleClock::now();
        ASSERT_EQ(test::run_command("xsetroot -solid '" + colour + "' 2>&1").status, 0);
        ASSERT_TRUE((*sampler)->wait_quiet(300ms, 5s));
        auto frames = (*sampler)->take();
        ASSERT_FALSE(frames.empty()) << colour;
        const Frame& last = frames.back();
        EXPECT_EQ(last.width, (monitor->width + 3) / 4);
        EXPECT_GE(last.damaged, before);
        EXPECT_LE(last.damaged, last.grabbed);
        EXPECT_GT(share_of(last, colour == "#ff0000" ? is_red : is_black), 0.99) << colour;
    }
}

}
