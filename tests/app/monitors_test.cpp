/*
 * Pins how a monitor's reported name becomes an identifier and a readable label, and how a monitor
 * list becomes JSON. Both name functions take the position in the list, which stands in when
 * nothing usable was reported.
 */
#include "app/monitors.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

TEST(Monitors, NamesAndLabels)
{
    struct Case {
        std::optional<std::string> reported;
        size_t index;
        const char* name;
        const char* friendly;
    };
    // The fallback name counts from zero and the label from one: index 1 gives "monitor-1" and
    // "Monitor 2". A "0x" or "\\.\" prefix replaces only the label; shorter beginnings such as "0"
    // stay as reported.
    const Case cases[] = {
        { "HDMI-1", 0, "HDMI-1", "HDMI-1" },
        { std::nullopt, 1, "monitor-1", "Monitor 2" },
        { "0x4a21", 2, "0x4a21", "Monitor 3" },
        { "0x", 0, "0x", "Monitor 1" },
        { "\\\\.\\DISPLAY1", 0, "\\\\.\\DISPLAY1", "Monitor 1" },
        { "\\\\.\\", 3, "\\\\.\\", "Monitor 4" },
        { "\\\\.", 0, "\\\\.", "\\\\." },
        { "0", 0, "0", "0" },
        { "\\", 0, "\\", "\\" },
        { "", 0, "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::monitor_name(c.reported, c.index), c.name) << c.name;
        EXPECT_EQ(app::monitor_friendly_name(c.reported, c.index), c.friendly) << c.name;
    }
}

TEST(Monitors, TheListKeepsOrderAndGeometry)
{
    std::vector<shell::Monitor> reported = {
        { "HDMI-1", 1920, 0, 1920, 1080, 1.0 },
        { std::nullopt, -1280, -200, 1280, 720, 1.5 },
    };
    json out = json::array();
    for (const auto& m : app::describe_monitors(reported))
        out.push_back(app::to_json(m));
    // Comparing text also pins the key order.
    EXPECT_EQ(out.dump(),
        R"j([{"name":"HDMI-1","label":"HDMI-1 (1920x1080)","width":1920,"height":1080,"scale_factor":1.0,"position_x":1920,"position_y":0},)j"
        R"j({"name":"monitor-1","label":"Monitor 2 (1280x720)","width":1280,"height":720,"scale_factor":1.5,"position_x":-1280,"position_y":-200}])j");
    EXPECT_TRUE(app::describe_monitors({}).empty());
}

}
