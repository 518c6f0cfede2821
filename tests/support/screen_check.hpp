#pragma once

#include "support/program_driver.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the display tests share: the command runner fed before the program
// starts, pictures of a screen region read back pixel by pixel, and the
// operator's clicks and keys sent through the X server.
namespace test {

// Runs the command runner at `runner` with `home` as HOME; one "NAME JSON" per
// line. Fails unless every command answered "ok".
VoidResult run_runner_script(const std::string& runner, const std::filesystem::path& home,
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& commands);

using PixelTest = bool (*)(unsigned char r, unsigned char g, unsigned char b);

// An RGB picture read back from a PNG through ImageMagick.
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string rgb;

    bool matches(int x, int y, PixelTest test) const
    {
        size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return test(static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]), static_cast<unsigned char>(rgb[at + 2]));
    }

    // Pixels passing `test` in the whole picture.
    int count(PixelTest test) const;
};

// The screen rectangle `width`×`height` at (`x`, `y`) saved as `file` and read back.
Result<Picture> capture_region(const std::filesystem::path& file, int x, int y, int width, int height);

// Captures the rectangle until `done` holds for the picture (the window manager
// and the compositor finish on their own time): about six seconds of tries.
Result<Picture> capture_region_until(ProgramDriver& program, const std::filesystem::path& file, int x, int y, int width,
    int height, const std::function<bool(const Picture&)>& done);

// The X window id of the first visible window whose title matches the regular expression `title`.
Result<std::string> visible_window_id(const std::string& title);

// Scrolls the element `selector` of the main page into view and clicks its
// centre with the pointer, on the main window `window_id`.
VoidResult click_element(ProgramDriver& program, const std::string& window_id, const std::string& selector);

// Chooses the monitor `name` in the <select> `selector` of the main page, as the
// operator does, and waits for the console to take it.
VoidResult choose_monitor(ProgramDriver& program, const std::string& selector, const std::string& name);

}
