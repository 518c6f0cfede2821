// The real program (test build) under a private X server with two monitors:
// the back end's projection window, its paint handshake and its placement, as
// the window manager sees them.
#include "support/program_driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;

using test::INVOKE;

struct ProjectionDisplayTest : ::testing::Test {
    std::unique_ptr<ProgramDriver> program;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
        auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM);
        ASSERT_TRUE(launched) << launched.error();
        program = std::move(*launched);
        auto page = program->wait_for_page("main");
        ASSERT_TRUE(page) << page.error() << "\n" << program->output();
    }

    json invoke(const std::string& cmd, const json& args = json::object())
    {
        auto value = program->eval("main", INVOKE + "return await invoke(" + json(cmd).dump() + ", " + args.dump() + ");");
        EXPECT_TRUE(value) << value.error();
        return value ? *value : json();
    }

    json projection_window()
    {
        auto windows = program->windows();
        if (!windows)
            return json();
        for (const auto& w : *windows) {
            if (w["label"] == "projection")
                return w;
        }
        return json();
    }

    // Lets the page run for a tenth of a second (a poll step, not a timing).
    void pause() { (void)program->wait_until("main", "await new Promise((r) => setTimeout(r, 100)); return true;"); }

    bool wait_for_output(const std::string& text)
    {
        for (int i = 0; i < 300; ++i) {
            if (program->output().find(text) != std::string::npos)
                return true;
            pause();
        }
        return false;
    }

    // The _NET_WM_STATE of the projection window as the window manager keeps it.
    std::string wm_state()
    {
        auto found = test::run_command("xdotool search --name '^Orvalen — Projeção$'");
        std::istringstream lines(found.out);
        std::string id;
        std::getline(lines, id);
        if (id.empty())
            return "";
        return test::run_command("xprop -id " + id + " _NET_WM_STATE").out;
    }
};

TEST_F(ProjectionDisplayTest, APrewarmedWindowShowsFullScreenOnTheSecondMonitorOncePainted)
{
    EXPECT_TRUE(std::filesystem::exists(program->data_dir() / "ruzeze.db")) << "a fresh home gets the seeded database";

    json monitors = invoke("get_monitors");
    ASSERT_EQ(monitors["ok"], true) << monitors.dump();
    ASSERT_GE(monitors["value"].size(), 2u) << "o servidor X mostra só um monitor: " << monitors.dump();
    const json second = monitors["value"][1];
    const std::string name = second["name"];

    // The console builds its own projection window at start and sends it an
    // "empty" slide; let that finish before the back end is driven directly.
    ASSERT_TRUE(wait_for_output("item_type='empty'")) << program->output();

    ASSERT_EQ(invoke("save_setting", json { { "key", "last_projected_monitor" }, { "value", name } })["ok"], true);
    // The console may have built its own window already: start from none.
    ASSERT_EQ(invoke("reset_projection_window")["ok"], true);
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return !(await invoke('plugin:window|get_all_windows', {})).value.includes('projection');"));

    ASSERT_EQ(invoke("prewarm_projection")["ok"], true) << program->output();
    json built = projection_window();
    ASSERT_TRUE(built.is_object());
    EXPECT_EQ(built["visible"], false);
    EXPECT_EQ(built["decorated"], false);
    ASSERT_TRUE(program->wait_for_page("projection")) << program->output();
    ASSERT_TRUE(program->wait_until("main", "return true;"));

    json projected = invoke("project_slide",
        json { { "monitor", name }, { "title", "Santo" }, { "content", "Santo, santo, santo" }, { "itemType", "song" } });
    ASSERT_EQ(projected["ok"], true) << projected.dump();

    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
        << program->output();
    auto shown = program->wait_until("main", "return true;");
    ASSERT_TRUE(shown);
    // Shown by the paint acknowledgement, not by the 700 ms fallback.
    std::string output = program->output();
    EXPECT_NE(output.find("[projection] Paint-ack recebido (token=1), exibindo janela"), std::string::npos) << output;
    EXPECT_EQ(output.find("Fallback: show após 700ms"), std::string::npos) << output;

    // The window manager holds it full screen and above the others, on the second monitor.
    for (int i = 0; i < 50 && wm_state().find("_NET_WM_STATE_ABOVE") == std::string::npos; ++i)
        pause();
    std::string state = wm_state();
    EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    json window = projection_window();
    EXPECT_EQ(window["fullscreen"], true) << window.dump();
    EXPECT_EQ(window["x"], second["position_x"]) << window.dump();

    ASSERT_EQ(invoke("close_projection")["ok"], true);
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return (await invoke('plugin:window|is_visible', { label: 'projection' })).value === false;"));
    auto visible = test::run_command("xdotool search --onlyvisible --name '^Orvalen — Projeção$'");
    EXPECT_TRUE(visible.out.empty()) << "unmapped: " << visible.out;

    ASSERT_EQ(invoke("reset_projection_window")["ok"], true);
    ASSERT_TRUE(program->wait_until("main", INVOKE + "return !(await invoke('plugin:window|get_all_windows', {})).value.includes('projection');"));
}

}
