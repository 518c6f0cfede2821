#pragma once

// What the projector shows, read from the X server as fast as it changes: the
// screen tests and the screen benchmarks look at every distinct frame of a
// monitor, not at one screenshot taken when things have settled.
//
// How to use it (under tests/e2e/with-display; link `screen_sampler`):
//
//   auto monitor = test::screen::x_monitor(1);              // the second monitor's rectangle
//   auto sampler = test::screen::ScreenSampler::start({ .region = *monitor, .step = 4 });
//   ... press a key in the console ...
//   (*sampler)->wait_quiet(700ms, 10s);                      // nothing new on screen for 700 ms
//   for (const Frame& f : (*sampler)->take()) { ... }        // every distinct frame since the last take
//
// A worker thread with its own X connection waits for XDamage notices that touch
// the region (and, as a safety net, reads the region every `poll` ms as well),
// reads the region with XShmGetImage and keeps the frame when its pixels differ
// from the previous one. Each frame carries the time of the first damage notice
// that led to it (the first changed pixel, as near as the server tells) and the
// time its pixels were read. `step` keeps every step-th pixel of every step-th
// row, so long runs stay small in memory; step 1 keeps them all.
//
// To judge a frame against what the screen showed before and after a change,
// take the settled frames as references: `judge` says how much of the
// background looks black, like the old or the new reference, and how much of
// each reference's text is on screen; `fault` names what is wrong with it.
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test::screen {

using SampleClock = std::chrono::steady_clock;

struct Rect {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

// The monitors of the X server (XRandR), in the order of their position from
// left to right; the monitor at `index` of them. DISPLAY is the server.
Result<std::vector<Rect>> x_monitors();
Result<Rect> x_monitor(size_t index);
// The monitor that RandR names `name` (an output's name, as xrandr lists it).
Result<Rect> x_monitor_named(const std::string& name);
// Where the window `id` (as xdotool gives it) stands on the root window, and its size.
Result<Rect> x_window_rect(const std::string& id);
// Asks the window manager to move the window `id` so that its own top-left
// corner (not its frame's) stands at x, y of the root window.
VoidResult x_move_window(const std::string& id, int x, int y);

struct Frame {
    // The first damage notice that led to this frame (equal to `grabbed` for a
    // frame found by the safety poll).
    SampleClock::time_point damaged;
    // When the server answered the read.
    SampleClock::time_point grabbed;
    // Sampled size: the region's size divided by `step`, rounded up.
    int width { 0 };
    int height { 0 };
    int step { 1 };
    // RGB, three bytes per sampled pixel, row after row.
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

using PixelTest = bool (*)(unsigned char, unsigned char, unsigned char);

// Exactly black, as the slide's own black under a missing background paints.
inline bool is_black(unsigned char r, unsigned char g, unsigned char b) { return r <= 2 && g <= 2 && b <= 2; }

// Share of the frame's sampled pixels that pass `test`.
double share_of(const Frame& frame, PixelTest test);
// Writes the frame as a binary PPM (viewable, and `convert` makes it a PNG).
VoidResult save_ppm(const Frame& frame, const std::filesystem::path& file);

class ScreenSampler {
public:
    struct Options {
        Rect region;
        int step { 1 };
        // Reads the region this often even without a damage notice; 0 never.
        std::chrono::milliseconds poll { 50 };
    };

    ScreenSampler(const ScreenSampler&) = delete;
    ScreenSampler& operator=(const ScreenSampler&) = delete;
    ~ScreenSampler();

    // Connects to DISPLAY and starts sampling; the first frame is what the region
    // shows now.
    static Result<std::unique_ptr<ScreenSampler>> start(const Options& options);

    // Every distinct frame since the last take, oldest first (the newest stays
    // known as `latest`).
    std::vector<Frame> take();
    // The newest frame.
    std::optional<Frame> latest() const;
    // Waits until no new frame came for `quiet`, counted from the call at the
    // earliest (true), or until `deadline` passed.
    bool wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) const;
    // Frames read from the server (distinct or not), for the record.
    uint64_t reads() const;

private:
    struct Impl;
    explicit ScreenSampler(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A pixel position in sampled coordinates.
struct Point {
    int x { 0 };
    int y { 0 };
};

// Sampled pixels that are background in both references: farther than
// `margin` sampled pixels from any text pixel of either (text shadows spread
// around the letters).
std::vector<Point> background_probes(const Frame& before, const Frame& after, PixelTest text, int margin);

// How a frame compares with the settled frames before and after a change.
struct Verdict {
    // Of the probes where neither reference is black: the share black here.
    double black { 0 };
    // Of the probes: the share within a small tolerance of each reference.
    double like_before { 0 };
    double like_after { 0 };
    // The same, of the probes where the references' backgrounds differ (0 when
    // too few do to tell).
    double changed_like_before { 0 };
    double changed_like_after { 0 };
    // Of the text pixels only one reference has: the share that are text here
    // (1 when the references have the same text).
    double text_before { 1 };
    double text_after { 1 };
};
Verdict judge(const Frame& frame, const Frame& before, const Frame& after, const std::vector<Point>& probes, PixelTest text);

// What the congregation must never see, named; empty when the frame is sound.
// A change of background only (same text) is judged on black alone.
std::string fault(const Verdict& verdict);

}
