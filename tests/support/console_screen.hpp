#pragma once

// What the screen tests of the real program share: captures of the second monitor read back as pixels, and a
// fixture that drives the console with xdotool clicks and keys.
#include "support/program_driver.hpp"
#include "support/runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test::screen {

using json = nlohmann::ordered_json;

// The second monitor of tests/e2e/with-display.
constexpr int SECOND_X = 1920;
constexpr int SECOND_W = 1280;
constexpr int SECOND_H = 720;


using PixelTest = bool (*)(unsigned char, unsigned char, unsigned char);

// Colours that appear in none of the built-in backgrounds, so any pixel of them
// on screen is text the test asked for.
inline const std::string MAGENTA = "#ff00ff";
inline const std::string CYAN = "#00ffff";
inline bool is_magenta(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 80 && b > 200; }
inline bool is_cyan(unsigned char r, unsigned char g, unsigned char b) { return r < 80 && g > 200 && b > 200; }

// An RGB picture read back from a PNG through ImageMagick.
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string rgb;

    const unsigned char* at(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
    }
    bool matches(int x, int y, PixelTest test) const
    {
        const unsigned char* p = at(x, y);
        return test(p[0], p[1], p[2]);
    }
};

// Saves the second monitor's region as `file` and reads its pixels.
Result<Picture> capture_second_monitor(const std::filesystem::path& file);

// Pixels of the test colour inside and outside the rows [top, bottom).
struct Count {
    int inside { 0 };
    int outside { 0 };
};
Count count_rows(const Picture& picture, int top, int bottom, PixelTest test);

// A rectangle [left, right) × [top, bottom); empty when nothing was found.
struct Box {
    int left { 0 };
    int top { 0 };
    int right { 0 };
    int bottom { 0 };

    bool empty() const { return right <= left || bottom <= top; }
    bool contains(const Box& other) const
    {
        return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
    }
    Box grown(int margin) const { return { left - margin, top - margin, right + margin, bottom + margin }; }
    std::string text() const;
};
// The smallest box holding every pixel of the test colour.
Box bounds_of(const Picture& picture, PixelTest test);
// The smallest box holding every pixel that differs between two pictures of one size.
Box difference(const Picture& a, const Picture& b);

// Writes a PNG of the second monitor's size in one colour ("#rrggbb"), its
// folders included.
VoidResult write_solid_png(const std::filesystem::path& file, const std::string& colour);

// The X window id of the first visible window whose name matches `pattern`.
Result<std::string> window_named(const std::string& pattern);

// Every place the X server showed a window at, from the window manager's own
// notices, so that a window shown for a moment on the wrong monitor (then moved)
// is caught even when every later look finds it in the right place.
class PlacementWatch {
public:
    PlacementWatch(const PlacementWatch&) = delete;
    PlacementWatch& operator=(const PlacementWatch&) = delete;
    ~PlacementWatch();

    // Starts listening to the root window; returns once notices are arriving.
    static Result<std::unique_ptr<PlacementWatch>> start(const std::filesystem::path& log);

    // Each moment the window `id` (as xdotool gives it), or the frame the window
    // manager put it in, was on screen with its left edge before `min_x`.
    Result<std::vector<std::string>> shown_left_of(const std::string& id, int min_x) const;

private:
    PlacementWatch(std::filesystem::path log, int pid)
        : m_log(std::move(log))
        , m_pid(pid)
    {
    }
    std::filesystem::path m_log;
    int m_pid { 0 };
};

// The console of the test build, started afresh for each test with a HOME that
// `prepare` fills first. Clicks and keys reach the page through the X server.
class ConsoleScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<ProgramDriver> program;
    std::filesystem::path artifacts;

    void launch(const std::filesystem::path& program_path, const std::filesystem::path& artifacts_dir,
        const ProgramDriver::Prepare& prepare);

    json eval(const std::string& script);
    json state() { return eval("return window.__orvalenTest.state();"); }
    // Evaluates `script` (a boolean) until it holds; fails the test with the output when it never does.
    bool wait_for(const std::string& script, std::chrono::seconds deadline = std::chrono::seconds(30));
    void pause_ms(int milliseconds);

    // The console frame is on screen.
    void wait_for_console();
    // The page's timers run on time for a while: its start-up work is done.
    void wait_for_quiet_page();
    // The monitors the program reports; fails unless there are two and the second is where with-display puts it.
    json second_monitor();
    // Chooses `name` in the monitor select that `select` names (the projection
    // panel's unless told), as the operator does.
    void choose_monitor(const std::string& name, const std::string& select = "[data-testid=monitor-select]");

    // Clicks the middle of the element that the JS expression `element` names
    // (scrolled into view, once nothing covers it), through the X server.
    VoidResult click(const std::string& element);
    VoidResult click_selector(const std::string& selector) { return click("document.querySelector(" + json(selector).dump() + ")"); }
    // Runs `xdotool ARGS` with the main window active.
    VoidResult keys(const std::string& args);

    // Captures the second monitor until `done` holds for the picture (the window
    // manager and the compositor finish on their own time).
    Result<Picture> capture_until(const std::filesystem::path& file, const std::function<bool(const Picture&)>& done);
    json projection_window();

private:
    Result<std::string> main_window();
    std::string m_main_id;
};

// Answers the program's file dialog as the operator would: the path typed into
// the dialog's location field, then Enter. `screenshot` keeps the typed dialog;
// `title`, when given, receives the dialog's window title.
VoidResult answer_file_dialog(const ProgramDriver& program, const std::filesystem::path& file, const std::filesystem::path& screenshot,
    std::string* title = nullptr);

// A JS expression for the first button inside `scope` (a selector) whose text is exactly `text`.
std::string button_named(const std::string& scope, const std::string& text);

}
