// Every owner of the projection screen (a song, a Bible passage, a gallery
// picture, a slideshow with the fade, the clock) through the monitor situations
// a church meets: the projector's cable pulled and plugged back; pulled, then
// another monitor chosen; a tab opened while the projection waits for its
// monitor; a session held with only the console's monitor, then a start with
// the projector; the projector plugged in after the start; a stop, then a new
// projection; the projector's signal dropping for 150 ms, and five times in a
// row; the projector's mode changed to 1920x1080; the projector re-arranged to
// the left of the console; the projector replugged over and over in other
// modes and places; a stop followed by the projector switched off. For the
// song and the passage, a step (and a step then a freeze) while the signal is
// gone; for the song, F5 with the projector dropping out right after, a freeze
// through the projector unplugged and plugged back, and a drop-out while a
// third monitor (the stage's) is connected; for the picture and the countdown,
// ten drop-outs in a row with every core busy. The real program (test build)
// runs under the two-monitor X server, the operator's keys and clicks go
// through the X server, and every verdict comes from the X server's pixels:
//   - the console's monitor never shows the projection, in any sample;
//   - within 3 s of the monitor's return (or the operator's choice) the
//     projector shows the owner's content, not the desktop and not what was
//     projected before, nor the slide the operator stepped away from;
//   - the console's flag (isProjecting) says what the projector shows;
//   - where the projector changed its size or place, the projection window
//     (as the X server has it) covers its new rectangle whole.
// One program run per owner holds most situations as its steps; a failing
// situation is recorded and the run is brought back to a projection on the
// projector before the next one, so every situation of every owner is judged.
#include "support/console_screen.hpp"
#include "support/runner.hpp"
#include "support/screen_sampler.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using namespace test::screen;
using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// The projector and the spare output that can take its place at x=1920 (the
// dummy driver offers more outputs than with-display switches on).
const std::string PROJECTOR_OUTPUT = "DUMMY1";
const std::string SPARE_OUTPUT = "DUMMY2";
const std::string CONSOLE_OUTPUT = "DUMMY0";
// A third monitor (the stage's), below the console, clear of every place the
// projector takes at its side.
const std::string STAGE_OUTPUT = "DUMMY3";
const std::string PROJECTION_TITLE = "^Orvalen — Projeção$";

// The bound for the projector to show the owner again after its
// monitor came back or was chosen.
constexpr Millis RETURN_DEADLINE = 3s;
// How long the window manager's own move of the full-screen window onto the
// console may last in a drop-out before the program has taken it off.
constexpr Millis WM_MOVE_GRACE = 250ms;
// A first show builds the window and loads its page; no bound is asked there,
// only that it gets there and never over the console.
constexpr Millis START_DEADLINE = 10s;
// The projection window over the console's monitor covers it whole (or, at
// its own size, 44 % of it) in solid blocks of its colours; the console's own
// previews of them fill at most 15 % so, and a frame torn while the screen
// changes size (stripes of a colour) fills none.
constexpr double COVERED = 0.25;
// Those blocks: 10 × 10 sampled pixels (80 × 80 on screen), 90 % of them in the colours.
constexpr int BLOCK = 10;
// The sampled grid: every 8th pixel of every 8th row is plenty for a window.
constexpr int STEP = 8;

struct Rgb {
    int r { 0 };
    int g { 0 };
    int b { 0 };
};

// The desktop, painted with xsetroot so a bare projector is told from black.
constexpr const char* DESKTOP_HEX = "#2f6b4f";
constexpr Rgb DESKTOP { 0x2f, 0x6b, 0x4f };
// The picture projected and stopped before the owner's new projection.
constexpr const char* PREVIOUS_HEX = "#ff0000";
constexpr Rgb PREVIOUS { 255, 0, 0 };

const std::string SONG_TITLE = "Matriz de Monitores";
const std::string SONG_CONTENT = "Luz que volta\nao telão\n\nCanta a igreja\nsem parar";

enum class Kind { Song, Bible, Picture, Slideshow, Clock };

// What the operator uses: a key pressed on the console, or else the button
// named `text` inside `scope`.
struct Control {
    const char* key;
    const char* scope;
    const char* text;
};

// One owner of the screen: how it is recognised on the projector (its
// colours, the slide backgrounds under the renderer's 30 % veil too), how long
// a pause is held (the slideshow's over three of its 2 s steps), how it is
// started and stopped, and the monitor picker of its tab.
struct Owner {
    Kind kind;
    const char* name;
    const char* label;
    const char* tab;
    std::vector<Rgb> colours;
    Millis hold;
    Control start;
    Control stop;
    const char* picker;
};

std::ostream& operator<<(std::ostream& out, const Owner& owner) { return out << owner.name; }

constexpr Rgb veiled(Rgb c) { return { c.r * 7 / 10, c.g * 7 / 10, c.b * 7 / 10 }; }

// The song's first slide stands on its title background, the next ones on
// the lyrics background: a step is told on the projector by its colour.
constexpr Rgb SONG_BG { 0xff, 0x80, 0x00 };
constexpr Rgb SONG_BODY_BG { 0x00, 0x80, 0xff };
constexpr Rgb BIBLE_BG { 0x80, 0x00, 0xff };
constexpr Rgb PICTURE { 0x00, 0x00, 0xff };
constexpr Rgb SLIDE_A { 0xff, 0xff, 0x00 };
constexpr Rgb SLIDE_B { 0x00, 0xff, 0x00 };
constexpr Rgb CLOCK_BG { 0x00, 0xa0, 0xa0 };

const char* const PANEL_PICKER = "[data-testid=monitor-select]";
const char* const GALLERY_HEADER = "[data-testid=gallery-main] header";
const char* const GALLERY_PICKER = "[data-testid=gallery-main] header select";
const char* const CLOCK_SCREEN = "[data-testid=clock-screen]";
constexpr Control F5 { "F5", nullptr, nullptr };
constexpr Control ESCAPE { "Escape", nullptr, nullptr };

const Owner OWNERS[] = {
    { Kind::Song, "Song", "o louvor", "songs", { SONG_BG, veiled(SONG_BG), SONG_BODY_BG, veiled(SONG_BODY_BG) }, 3s, F5, ESCAPE, PANEL_PICKER },
    { Kind::Bible, "BiblePassage", "a passagem bíblica", "bible", { BIBLE_BG, veiled(BIBLE_BG) }, 3s, F5, ESCAPE, PANEL_PICKER },
    { Kind::Picture, "GalleryPicture", "a imagem da galeria", "gallery", { PICTURE }, 3s, { nullptr, GALLERY_HEADER, "Projetar" },
        { nullptr, GALLERY_HEADER, "Parar" }, GALLERY_PICKER },
    { Kind::Slideshow, "SlideshowWithFade", "a apresentação com esmaecimento", "gallery", { SLIDE_A, SLIDE_B }, 7s,
        { nullptr, "[data-testid=slideshow-panel]", "Iniciar apresentação" }, { nullptr, GALLERY_HEADER, "Parar" }, GALLERY_PICKER },
    { Kind::Clock, "Clock", "o relógio", "clock", { CLOCK_BG }, 3s, { nullptr, CLOCK_SCREEN, "Projetar" }, { nullptr, CLOCK_SCREEN, "Parar Projeção" },
        "[data-testid=clock-screen] select[aria-label=Monitor]" },
};

std::string hex(Rgb c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

bool near(const uint8_t* p, Rgb c, int tolerance = 40)
{
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

// Share of the sampled pixels near any of `colours`, in the frame's columns
// [left, right) of the rows [top, bottom), or in the whole frame.
double share(const Frame& frame, const std::vector<Rgb>& colours, int left, int top, int right, int bottom)
{
    size_t hits = 0;
    size_t pixels = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x, ++pixels)
            hits += std::any_of(colours.begin(), colours.end(), [p = frame.at(x, y)](Rgb c) { return near(p, c); }) ? 1 : 0;
    }
    return pixels == 0 ? 0 : static_cast<double>(hits) / static_cast<double>(pixels);
}
double share(const Frame& frame, const std::vector<Rgb>& colours) { return share(frame, colours, 0, 0, frame.width, frame.height); }

// The projection covers a monitor whole when each ninth of it (three by
// three) shows the owner's colours on this share of its pixels at least: the
// text over a slide's background leaves more, a window left at a smaller
// size or another place leaves a ninth or more with none.
constexpr double NINTH_COVERED = 0.3;
double weakest_ninth(const Frame& frame, const std::vector<Rgb>& colours)
{
    double weakest = 1;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            weakest = std::min(weakest,
                share(frame, colours, column * frame.width / 3, row * frame.height / 3, (column + 1) * frame.width / 3, (row + 1) * frame.height / 3));
        }
    }
    return weakest;
}

std::string text_of(const Rect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}
bool operator==(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

// Share of the frame's blocks that are solid in `colours`.
double solid_share(const Frame& frame, const std::vector<Rgb>& colours)
{
    int blocks = 0;
    int solid = 0;
    for (int top = 0; top + BLOCK <= frame.height; top += BLOCK) {
        for (int left = 0; left + BLOCK <= frame.width; left += BLOCK) {
            int hits = 0;
            for (int y = top; y < top + BLOCK; ++y) {
                for (int x = left; x < left + BLOCK; ++x)
                    hits += std::any_of(colours.begin(), colours.end(), [p = frame.at(x, y)](Rgb c) { return near(p, c); }) ? 1 : 0;
            }
            ++blocks;
            solid += hits * 10 >= BLOCK * BLOCK * 9 ? 1 : 0;
        }
    }
    return blocks == 0 ? 0 : static_cast<double>(solid) / blocks;
}

// The most common colour of the frame (quantised), for the failure texts.
std::string dominant(const Frame& frame)
{
    std::map<int, int> counts;
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = frame.rgb.data() + i * 3;
        counts[(p[0] / 16) << 8 | (p[1] / 16) << 4 | (p[2] / 16)]++;
    }
    auto top = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (top == counts.end())
        return "nada";
    const int key = top->first;
    return hex({ (key >> 8) * 16 + 8, ((key >> 4) & 15) * 16 + 8, (key & 15) * 16 + 8 }) + " em "
        + std::to_string(top->second * 100 / static_cast<int>(pixels)) + " %";
}

std::string percent(double value) { return std::to_string(static_cast<int>(value * 100 + 0.5)) + " %"; }

// The situations, in the order they are run; their names head the failures.
enum class Situation {
    OneMonitorSession,
    UnplugReplug,
    TabDuringPause,
    ShortDropout,
    DropoutBurst,
    StepDuringDropout,
    FrozenStepDuringDropout,
    ModeChange,
    Rearranged,
    ReplugRounds,
    StartThenDropout,
    FrozenReplug,
    ThirdMonitorDropout,
    UnplugChooseAnother,
    StopProjectAgain,
    BusyBurst,
    StopThenUnplug,
    PluggedAfterStart,
};
const std::vector<std::pair<Situation, std::string>> SITUATIONS = {
    { Situation::OneMonitorSession, "sessão com um monitor, depois início com o projetor" },
    { Situation::UnplugReplug, "projetor desligado e religado" },
    { Situation::TabDuringPause, "aba aberta durante a pausa" },
    { Situation::ShortDropout, "sinal do projetor cai por 150 ms" },
    { Situation::DropoutBurst, "sinal do projetor cai cinco vezes seguidas" },
    { Situation::StepDuringDropout, "passo durante a queda do sinal do projetor" },
    { Situation::FrozenStepDuringDropout, "passo e congelamento durante a queda do sinal" },
    { Situation::ModeChange, "modo do projetor muda para 1920x1080" },
    { Situation::Rearranged, "projetor rearranjado à esquerda do console" },
    { Situation::ReplugRounds, "projetor religado em outros modos e lugares" },
    { Situation::StartThenDropout, "F5 e o projetor desligado logo depois" },
    { Situation::FrozenReplug, "congelado, projetor desligado e religado" },
    { Situation::ThirdMonitorDropout, "queda de 600 ms com um terceiro monitor ligado" },
    { Situation::UnplugChooseAnother, "projetor desligado, outro monitor escolhido" },
    { Situation::StopProjectAgain, "parar e projetar de novo" },
    { Situation::BusyBurst, "dez quedas seguidas com todos os núcleos ocupados" },
    { Situation::StopThenUnplug, "parar, depois o projetor desligado e religado" },
    { Situation::PluggedAfterStart, "projetor ligado depois do início" },
};

// Which owners go through a situation: a step through a drop-out is the song's
// and the passage's (their panel's arrow keys and F10); F5 and the freeze
// through an unplug, and the third monitor, are the song's alone, to keep the
// run short; the burst under load is the picture's and the countdown's, whose
// windows must outlive it.
bool applies(Situation s, Kind kind)
{
    switch (s) {
    case Situation::StartThenDropout:
    case Situation::FrozenReplug:
    case Situation::ThirdMonitorDropout:
        return kind == Kind::Song;
    case Situation::StepDuringDropout:
    case Situation::FrozenStepDuringDropout:
        return kind == Kind::Song || kind == Kind::Bible;
    case Situation::BusyBurst:
        return kind == Kind::Picture || kind == Kind::Clock;
    default:
        return true;
    }
}

// Every core the test may run on kept busy by a spinning thread while it
// lives, as a machine does whose other programs (a stream, a recording) take
// it all.
class BusyCores {
public:
    BusyCores()
    {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        for (int i = 0; i < std::max(1, cores); ++i) {
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    ~BusyCores()
    {
        m_stop = true;
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

VoidResult xrandr(const std::string& args)
{
    auto ran = test::run_command("xrandr " + args + " 2>&1");
    if (ran.status != 0)
        return make_error("xrandr " + args + ": " + ran.out);
    // A plain query makes the server publish the new layout to every client.
    (void)test::run_command("xrandr >/dev/null 2>&1");
    return {};
}

// A mode and a place of the root window for an output.
struct Place {
    const char* mode;
    int x;
    int y;
};
constexpr Place PROJECTOR_PLACE { "1280x720", SECOND_X, 0 };
constexpr Place STAGE_PLACE { "1280x720", 0, 1080 };

struct MonitorMatrixScreenTest : ConsoleScreenTest, ::testing::WithParamInterface<Owner> {
    const Owner& owner = GetParam();
    std::unique_ptr<ScreenSampler> console_view;
    std::unique_ptr<ScreenSampler> projector_view;
    std::unique_ptr<ScreenSampler> stage_view;
    std::map<std::string, bool> outputs_on { { PROJECTOR_OUTPUT, true }, { SPARE_OUTPUT, false }, { STAGE_OUTPUT, false } };
    // Where a situation needs the projector's frames kept (to judge each of
    // them afterwards), every frame taken from its sampler lands here too.
    std::vector<Frame>* kept_frames { nullptr };

    // The situation being judged, what last happened in it and when.
    Situation situation { Situation::OneMonitorSession };
    std::string event = "início";
    SampleClock::time_point event_at { SampleClock::now() };
    std::map<Situation, std::vector<std::string>> faults;
    bool console_covered_noted { false };
    // A drop-out that keeps the screen's size lets the window manager move the
    // full-screen window onto the console's monitor at once, before the
    // program hears the output went off (9–20 ms after it, seen here): the
    // program cannot forestall that move, only end it. So do a re-arrangement,
    // which moves the console's monitor under the window where the projector
    // stood, and the replugs in other places (61–223 ms seen, the program
    // before these steps as well). In those situations a cover that is gone
    // within WM_MOVE_GRACE is printed, not a fault.
    bool wm_move_tolerated { false };
    std::optional<SampleClock::time_point> covered_since;
    double most_covered { 0 };
    std::optional<Frame> most_covered_frame;
    int saved_frames { 0 };

    // ---------- cells ----------

    const std::string& situation_name(Situation s) const
    {
        for (const auto& [which, name] : SITUATIONS) {
            if (which == s)
                return name;
        }
        return SITUATIONS.front().second;
    }

    void begin(Situation s)
    {
        report_console();
        most_covered = 0;
        most_covered_frame.reset();
        situation = s;
        console_covered_noted = false;
        covered_since.reset();
        wm_move_tolerated = s == Situation::ShortDropout || s == Situation::DropoutBurst || s == Situation::StartThenDropout
            || s == Situation::StepDuringDropout || s == Situation::FrozenStepDuringDropout || s == Situation::ThirdMonitorDropout
            || s == Situation::BusyBurst || s == Situation::Rearranged || s == Situation::ReplugRounds;
        faults[s];
        mark("início do caso");
        std::cout << "[matriz] " << owner.label << " · " << situation_name(s) << " (" << elapsed() << ")" << std::endl;
    }

    // The console's frame nearest to a cover in the situation that ends, kept
    // to show how far the console's own previews are from the bound.
    void report_console()
    {
        if (faults.empty() || !most_covered_frame)
            return;
        auto file = frame_file("console-maximo");
        (void)save_ppm(*most_covered_frame, file);
        std::cout << "[matriz] " << elapsed() << "   no console, no máximo " << percent(most_covered) << " nas cores da projeção (" << file.string()
                  << ")" << std::endl;
    }

    // What happened last, and when: the console's frames so far belong to the
    // event before, and the projector's are history.
    void mark(const std::string& what, std::optional<SampleClock::time_point> at = std::nullopt)
    {
        look_at_console();
        (void)take_projector();
        event = what;
        event_at = at.value_or(SampleClock::now());
    }

    const SampleClock::time_point test_start { SampleClock::now() };
    std::string elapsed() const
    {
        return std::to_string(std::chrono::duration_cast<Millis>(SampleClock::now() - test_start).count() / 1000.0).substr(0, 5) + " s";
    }

    long since_event(SampleClock::time_point t) const { return std::chrono::duration_cast<Millis>(t - event_at).count(); }

    void fault(const std::string& what)
    {
        faults[situation].push_back(what);
        std::cout << "[matriz] " << elapsed() << "   falha: " << what << std::endl;
        ADD_FAILURE() << owner.label << " · " << situation_name(situation) << ": " << what;
    }

    std::filesystem::path frame_file(const std::string& what)
    {
        return artifacts / "monitor-matrix" / owner.name / (std::to_string(++saved_frames) + "-" + what + ".ppm");
    }

    // ---------- the X server ----------

    // The output that stands for the projector now: the spare one when it took its place.
    const std::string& projector_output() { return outputs_on[SPARE_OUTPUT] ? SPARE_OUTPUT : PROJECTOR_OUTPUT; }
    Result<Rect> projector_rect() { return x_monitor_named(projector_output()); }

    // Watches `output`'s monitor wherever it stands now.
    void start_view(std::unique_ptr<ScreenSampler>& view, const std::string& output)
    {
        view.reset();
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (auto rect = x_monitor_named(output)) {
                auto started = ScreenSampler::start({ .region = *rect, .step = STEP });
                if (started) {
                    view = std::move(*started);
                    return;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "o monitor " << output << " não apareceu no servidor X";
    }
    void start_projector_view()
    {
        if (outputs_on[projector_output()])
            start_view(projector_view, projector_output());
    }

    // Every distinct frame of the projector since the last take.
    std::vector<Frame> take_projector()
    {
        if (!projector_view)
            return {};
        std::vector<Frame> frames = projector_view->take();
        if (kept_frames)
            kept_frames->insert(kept_frames->end(), frames.begin(), frames.end());
        return frames;
    }

    // Switches an output on at `place` (the projector's own unless told), or
    // off. The samplers of the outputs that may move go first: a read beyond
    // the shrunk screen is an X error.
    void set_output(const std::string& name, bool on, const Place& place = PROJECTOR_PLACE)
    {
        if (outputs_on[name] == on)
            return;
        projector_view.reset();
        stage_view.reset();
        if (on) {
            auto mode = xrandr("--addmode " + name + " " + place.mode);
            ASSERT_TRUE(mode) << mode.error();
        }
        auto done = xrandr("--output " + name
            + (on ? " --mode " + std::string(place.mode) + " --pos " + std::to_string(place.x) + "x" + std::to_string(place.y) : " --off"));
        ASSERT_TRUE(done) << done.error();
        outputs_on[name] = on;
        start_projector_view();
        if (outputs_on[STAGE_OUTPUT])
            start_view(stage_view, STAGE_OUTPUT);
    }

    void unplug_projectors()
    {
        set_output(SPARE_OUTPUT, false);
        set_output(PROJECTOR_OUTPUT, false);
    }

    // The program's own account of a run, kept beside the frames.
    void keep_program_output(const std::string& run)
    {
        if (!program)
            return;
        std::filesystem::create_directories(artifacts / "monitor-matrix" / owner.name);
        test::write_text(artifacts / "monitor-matrix" / owner.name / ("programa-" + run + ".log"), program->output());
    }

    void TearDown() override
    {
        report_console();
        keep_program_output("depois");
        projector_view.reset();
        stage_view.reset();
        console_view.reset();
        (void)xrandr("--output " + SPARE_OUTPUT + " --off --output " + STAGE_OUTPUT + " --off");
        (void)xrandr("--output " + CONSOLE_OUTPUT + " --mode 1920x1080 --pos 0x0 --output " + PROJECTOR_OUTPUT + " --mode 1280x720 --pos 1920x0");
        std::cout << "[matriz] " << owner.label << ":\n";
        for (const auto& [which, name] : SITUATIONS) {
            if (!applies(which, owner.kind))
                continue;
            auto found = faults.find(which);
            if (found == faults.end())
                std::cout << "  " << name << ": não executado\n";
            else if (found->second.empty())
                std::cout << "  " << name << ": ok\n";
            else {
                std::cout << "  " << name << ": FALHOU\n";
                for (const auto& line : found->second)
                    std::cout << "    - " << line << "\n";
            }
        }
        std::cout << std::flush;
    }

    // What the projection window may show in this run: the owner's colours and the picture projected before.
    std::vector<Rgb> projection_colours() const
    {
        std::vector<Rgb> colours = owner.colours;
        colours.push_back(PREVIOUS);
        return colours;
    }

    // Every frame the console's monitor showed since the last look: the
    // projection (the owner's colours or the previous picture) covering a good
    // part of it, which the console's own previews never do, is a fault.
    void look_at_console()
    {
        if (!console_view)
            return;
        const std::vector<Rgb> projected = projection_colours();
        for (const Frame& frame : console_view->take()) {
            const double covered = solid_share(frame, projected);
            if (covered > most_covered) {
                most_covered = covered;
                most_covered_frame = frame;
            }
            if (covered < COVERED) {
                if (covered_since) {
                    std::cout << "    (o gerenciador de janelas pôs a projeção sobre o console por "
                              << std::chrono::duration_cast<Millis>(frame.damaged - *covered_since).count() << " ms)\n";
                }
                covered_since.reset();
                continue;
            }
            if (!covered_since)
                covered_since = frame.damaged;
            if (wm_move_tolerated && frame.damaged - *covered_since < WM_MOVE_GRACE)
                continue;
            if (console_covered_noted)
                continue;
            console_covered_noted = true;
            auto file = frame_file("console");
            (void)save_ppm(frame, file);
            fault("projeção sobre o monitor do console (" + percent(covered) + " dele em blocos sólidos) " + std::to_string(since_event(frame.damaged))
                + " ms após " + event + " (" + file.string() + ")");
        }
    }

    // Waits `time`, looking at the console's monitor meanwhile.
    void watch_for(Millis time)
    {
        const auto end = SampleClock::now() + time;
        while (SampleClock::now() < end) {
            look_at_console();
            std::this_thread::sleep_for(50ms);
        }
        look_at_console();
    }

    // ---------- what the projector shows ----------

    std::string describe(const Frame& frame)
    {
        if (share(frame, owner.colours) >= 0.5)
            return owner.label;
        if (share(frame, { DESKTOP }) >= 0.5)
            return "a área de trabalho";
        if (share(frame, { PREVIOUS }) >= 0.2)
            return "a imagem projetada antes (vermelha)";
        if (share_of(frame, is_black) >= 0.9)
            return "preto";
        return "outra coisa (" + dominant(frame) + ")";
    }

    bool shows_owner(const Frame& frame) { return share(frame, owner.colours) >= 0.5; }
    bool shows_desktop(const Frame& frame) { return share(frame, { DESKTOP }) >= 0.5; }

    json flags()
    {
        auto value = program->eval("main", "return window.__orvalenTest.state();");
        return value ? *value : json();
    }

    // What the console tells the operator about the projection, for the failure texts.
    std::string notices()
    {
        auto value = program->eval("main",
            "return [...document.querySelectorAll('[data-testid=projection-paused], [data-testid=gallery-toasts], [data-testid=slideshow-status]')]"
            ".map((e) => e.textContent.trim()).filter((t) => t !== '').join(' | ');");
        return value && value->is_string() && !value->get<std::string>().empty() ? "; o console mostra \"" + value->get<std::string>() + "\"" : "";
    }

    // When the projector first showed the owner among the frames since the
    // last look (or now, when it already did); a frame of the picture projected
    // before is a fault on the way.
    std::optional<SampleClock::time_point> owner_seen(bool& previous_noted)
    {
        if (!projector_view)
            return std::nullopt;
        std::optional<SampleClock::time_point> shown;
        for (const Frame& frame : take_projector()) {
            if (!previous_noted && share(frame, { PREVIOUS }) >= 0.2 && !shows_owner(frame)) {
                previous_noted = true;
                auto file = frame_file("anterior");
                (void)save_ppm(frame, file);
                fault("o projetor mostrou a imagem projetada antes (" + percent(share(frame, { PREVIOUS })) + ") "
                    + std::to_string(since_event(frame.damaged)) + " ms após " + event + " (" + file.string() + ")");
            }
            if (!shown && shows_owner(frame))
                shown = frame.damaged;
        }
        auto latest = projector_view->latest();
        if (!shown && latest && shows_owner(*latest))
            shown = SampleClock::now();
        return shown;
    }

    // The projector must show the owner within `deadline` of the event, and no
    // frame before it may show the picture projected earlier; then the
    // console's flag must say it projects. True when it showed. A miss is
    // described as the projector and the console stood at the deadline, and
    // watched a little longer to tell a late return from none.
    bool expect_owner(Millis deadline)
    {
        bool previous_noted = false;
        std::optional<SampleClock::time_point> shown;
        while (!(shown = owner_seen(previous_noted)) && SampleClock::now() < event_at + deadline) {
            look_at_console();
            std::this_thread::sleep_for(50ms);
        }
        look_at_console();
        if (shown) {
            json now = flags();
            std::cout << "[matriz] " << elapsed() << "   o projetor mostra " << owner.label << " " << since_event(*shown) << " ms após " << event << std::endl;
            if (now["isProjecting"] != true)
                fault("o projetor mostra " + std::string(owner.label) + ", mas o console diz isProjecting=" + now["isProjecting"].dump());
            return true;
        }
        json now = flags();
        auto last = projector_view ? projector_view->latest() : std::nullopt;
        std::string seen = last ? describe(*last) : "nada (o projetor não está no servidor X)";
        std::string where;
        if (last) {
            auto file = frame_file("projetor");
            (void)save_ppm(*last, file);
            where = " (" + file.string() + ")";
        }
        std::string text = "o projetor mostra " + seen + " " + std::to_string(deadline.count()) + " ms após " + event + ", não " + owner.label
            + "; o console diz isProjecting=" + now["isProjecting"].dump() + ", monitor=" + now["selectedMonitor"].dump()
            + ", pausa=" + now["pausedMonitor"].dump() + notices() + where;
        if (deadline < START_DEADLINE) {
            const auto later = event_at + START_DEADLINE;
            while (!(shown = owner_seen(previous_noted)) && SampleClock::now() < later) {
                look_at_console();
                std::this_thread::sleep_for(50ms);
            }
            text += shown ? "; aparece " + std::to_string(since_event(*shown)) + " ms após " + event
                          : "; nem " + std::to_string(START_DEADLINE.count()) + " ms após " + event;
        }
        fault(text);
        return false;
    }

    // After a stop: the desktop on the projector within `deadline`, and the flag off.
    bool expect_desktop(Millis deadline)
    {
        const auto end = event_at + deadline;
        while (true) {
            look_at_console();
            auto latest = projector_view ? projector_view->latest() : std::nullopt;
            if (latest && shows_desktop(*latest)) {
                json now = flags();
                if (now["isProjecting"] != false)
                    fault("o projetor mostra a área de trabalho, mas o console diz isProjecting=" + now["isProjecting"].dump());
                return true;
            }
            if (SampleClock::now() >= end) {
                fault("o projetor mostra " + (latest ? describe(*latest) : std::string("nada")) + " " + std::to_string(deadline.count())
                    + " ms após " + event + ", não a área de trabalho");
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    // ---------- the program ----------

    static VoidResult prepare(const std::filesystem::path& home)
    {
        const auto pictures = home / "fotos";
        const auto backgrounds = home / ".orvalen" / "backgrounds";
        TRY_VOID(write_solid_png(pictures / "anterior.png", PREVIOUS_HEX));
        TRY_VOID(write_solid_png(pictures / "azul.png", hex(PICTURE)));
        TRY_VOID(write_solid_png(pictures / "amarelo.png", hex(SLIDE_A)));
        TRY_VOID(write_solid_png(pictures / "verde.png", hex(SLIDE_B)));
        TRY_VOID(write_solid_png(backgrounds / "louvor.png", hex(SONG_BG)));
        TRY_VOID(write_solid_png(backgrounds / "louvor-letra.png", hex(SONG_BODY_BG)));
        TRY_VOID(write_solid_png(backgrounds / "biblia.png", hex(BIBLE_BG)));
        const json slideshow { { "order", json::array() }, { "intervalSec", 2 }, { "transition", "fade" }, { "durations", json::object() } };
        auto setting = [](const std::string& key, const json& value) { return std::pair { std::string("save_setting"), json { { "key", key }, { "value", value } } }; };
        auto import = [&](std::vector<std::string> names, int tag) {
            json paths = json::array();
            for (const auto& n : names)
                paths.push_back((pictures / n).string());
            return std::pair { std::string("import_images"), json { { "paths", paths }, { "tagIds", { tag } } } };
        };
        return test::run_runner_script(ORVALEN_CMD, home,
            {
                { "add_song", json { { "title", SONG_TITLE }, { "content", SONG_CONTENT }, { "collectionName", "Testes" } } },
                setting("songLyricsColor", MAGENTA),
                setting("songTitleColor", CYAN),
                setting("songBackground", (backgrounds / "louvor.png").string()),
                setting("songBodyBackground", (backgrounds / "louvor-letra.png").string()),
                setting("bibleLyricsColor", MAGENTA),
                setting("bibleTitleColor", CYAN),
                setting("bibleBackground", (backgrounds / "biblia.png").string()),
                setting("clockColor", MAGENTA),
                setting("clockBgColor", hex(CLOCK_BG)),
                { "create_gallery_tag", json { { "name", "Anterior" } } },
                { "create_gallery_tag", json { { "name", "Azul" } } },
                { "create_gallery_tag", json { { "name", "Cores" } } },
                import({ "anterior.png" }, 1),
                import({ "azul.png" }, 2),
                import({ "amarelo.png", "verde.png" }, 3),
                setting("slideshow_tag_3", slideshow.dump()),
            });
    }

    // The program with a fresh HOME, the console up and its start-up over
    // (and, to be driven, its page's timers on time again).
    void start_program(bool to_drive = true)
    {
        launch(ORVALEN_TEST_PROGRAM, ORVALEN_ARTIFACTS_DIR, prepare);
        if (HasFatalFailure())
            return;
        main_id.clear();
        wait_until_booted(to_drive);
    }

    void wait_until_booted(bool to_drive = true)
    {
        std::cout << "[matriz] " << elapsed() << "   programa aberto" << std::endl;
        wait_for_console();
        auto booted = program->wait_until("main", "return await window.__orvalenTest.booted();");
        ASSERT_TRUE(booted) << booted.error() << "\n" << program->output();
        if (to_drive)
            wait_for_quiet_page();
        std::cout << "[matriz] " << elapsed() << "   início do programa concluído" << std::endl;
    }

    // The console's main window, found again after a restart.
    std::string main_id;
    VoidResult press(const std::string& key)
    {
        if (main_id.empty())
            main_id = TRY(program->main_window_id());
        auto pressed = test::run_command("xdotool windowactivate --sync " + main_id + " key --clearmodifiers " + key + " 2>&1");
        if (pressed.status != 0)
            return make_error("xdotool falhou: " + pressed.out);
        return {};
    }

    bool act(const VoidResult& done, const std::string& what)
    {
        if (!done)
            fault(what + ": " + done.error());
        return static_cast<bool>(done);
    }

    bool page_holds(const std::string& script, std::chrono::seconds deadline = 10s)
    {
        return static_cast<bool>(program->wait_until("main", script, deadline));
    }

    bool click_tab(const std::string& tab)
    {
        if (!act(program->click("[data-tab=" + tab + "]"), "clique na aba " + tab))
            return false;
        // Leaving a projecting tab asks first; the operator keeps going by stopping.
        const std::string stop_dialog = button_named("[role=dialog]", "Parar e Trocar");
        page_holds("return window.__orvalenTest.state().activeTab === " + json(tab).dump() + " || " + stop_dialog + " !== undefined;", 5s);
        if (eval("return " + stop_dialog + " !== undefined;") == true) {
            std::cout << "[matriz] " << elapsed() << "   a volta à aba " << tab << " perguntou se a projeção para; parada" << std::endl;
            act(click(stop_dialog), "Parar e Trocar");
        }
        bool opened = page_holds("return window.__orvalenTest.state().activeTab === " + json(tab).dump() + ";", 5s);
        if (!opened)
            fault("a aba " + tab + " não abriu");
        return opened;
    }

    bool click_button(const std::string& scope, const std::string& text)
    {
        if (!page_holds("const b = " + button_named(scope, text) + "; return b !== undefined && !b.disabled;")) {
            fault("o botão \"" + text + "\" não está disponível");
            return false;
        }
        return act(click(button_named(scope, text)), "clique em " + text);
    }

    // Filters the gallery by a tag's chip and, for a single picture, selects it.
    bool pick_gallery_tag(const std::string& chip, bool select_picture)
    {
        const std::string button = "[data-testid=filter-chips] button[aria-label=" + json(chip).dump() + "]";
        if (eval("return document.querySelector(" + json(button).dump() + ")?.getAttribute('aria-pressed') === 'true';") != true
            && !act(program->click(button), "filtro " + chip))
            return false;
        const std::string tile = "[data-testid=gallery-grid] button[aria-label^=\"Selecionar \"]";
        if (!page_holds("return document.querySelectorAll(" + json(tile).dump() + ").length === " + (select_picture ? "1" : "2") + ";")) {
            fault("a galeria não filtrou por " + chip);
            return false;
        }
        return !select_picture || act(click_selector(tile), "seleção da imagem");
    }

    // The owner's tab open with its content selected, as the operator leaves it.
    bool select_content()
    {
        if (!click_tab(owner.tab))
            return false;
        switch (owner.kind) {
        case Kind::Song:
            return eval("return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");") == SONG_TITLE;
        case Kind::Bible:
            if (eval("return window.__orvalenTest.state().bibleTitle;") == "João 3")
                return true;
            return page_holds("return document.querySelector('[data-testid=bible-panel] button span') !== null;")
                && act(click("[...document.querySelectorAll('[data-testid=bible-panel] button')].find((b) => b.querySelector('span')?.textContent === 'João')"), "livro")
                && page_holds("return document.querySelector('[data-testid=bible-heading]')?.textContent === 'João';")
                && act(click(button_named("[data-testid=bible-chapters]", "3")), "capítulo")
                && page_holds("return window.__orvalenTest.state().bibleTitle === 'João 3';");
        case Kind::Picture:
            return pick_gallery_tag("Azul, 1 imagem", true);
        case Kind::Slideshow:
            return pick_gallery_tag("Cores, 2 imagens", false);
        case Kind::Clock:
            return page_holds("return document.querySelector('[data-testid=clock-screen]') !== null;") && clock_on_time_of_day();
        }
        return false;
    }

    // Starts or stops through the page's own key or button.
    bool operate(const Control& control)
    {
        if (control.key)
            return act(press(control.key), control.key);
        return click_button(control.scope, control.text);
    }
    bool start() { return operate(owner.start); }
    bool stop() { return operate(owner.stop); }

    static std::string listed(const std::string& name)
    {
        return "return [...document.querySelectorAll('select')].some((s) => [...s.options].some((o) => o.value === " + json(name).dump()
            + " && !o.textContent.includes('desconectado')));";
    }

    // The name the program gives the monitor at the projector's place.
    std::string projector_name()
    {
        json monitors = eval("return await invoke('get_monitors', {});");
        for (const auto& m : monitors["value"]) {
            if (m["position_x"] == SECOND_X)
                return m["name"];
        }
        return "";
    }

    // Chooses `name` in the tab's monitor picker, as the operator does.
    bool choose(const std::string& name)
    {
        if (!page_holds(listed(name))) {
            fault("o seletor de monitor não oferece " + name);
            return false;
        }
        eval("const s = document.querySelector(" + json(owner.picker).dump() + ");\n"
             "s.value = " + json(name).dump() + ";\n"
             "s.dispatchEvent(new Event('change', { bubbles: true }));\n"
             "return true;");
        mark("a escolha de " + name + " em \"Exibir em\"");
        return true;
    }

    // The owner projected on the projector (DUMMY1 at its place), whatever the
    // previous situation left: stopped, paused or on the wrong monitor.
    bool ensure_projecting()
    {
        auto latest = projector_view ? projector_view->latest() : std::nullopt;
        if (latest && shows_owner(*latest) && flags()["isProjecting"] == true)
            return true;
        std::cout << "[matriz] " << elapsed() << "   de volta à projeção no projetor antes do caso" << std::endl;
        json now = flags();
        if (now["isProjecting"] == true || now["isProjectingClock"] == true) {
            (void)eval("await window.__orvalenTest.stopProjection(); return true;");
            page_holds("const s = window.__orvalenTest.state(); return !s.isProjecting && !s.isProjectingClock;", 5s);
        }
        // What the situation before left over the console (judged there)
        // goes with the stop: the console counts again once it stayed clear for a second.
        const std::vector<Rgb> projected = projection_colours();
        auto clear_since = SampleClock::now();
        for (const auto give_up = clear_since + 6s; SampleClock::now() < give_up && SampleClock::now() - clear_since < 1s;) {
            for (const Frame& frame : console_view->take()) {
                if (solid_share(frame, projected) >= COVERED)
                    clear_since = SampleClock::now();
            }
            std::this_thread::sleep_for(50ms);
        }
        std::cout << "[matriz] " << elapsed() << "   parado" << std::endl;
        set_output(SPARE_OUTPUT, false);
        set_output(PROJECTOR_OUTPUT, true);
        const std::string name = projector_name();
        if (name.empty() || !click_tab(owner.tab) || !choose(name))
            return false;
        page_holds("return window.__orvalenTest.state().selectedMonitor === " + json(name).dump() + ";", 5s);
        const size_t before = faults[situation].size();
        bool shown = project_owner("o início");
        for (size_t i = before; i < faults[situation].size(); ++i)
            faults[situation][i] = "preparação: " + faults[situation][i];
        return shown;
    }

    // The operator selects the owner's content and starts it; it must reach the projector.
    bool project_owner(const std::string& what)
    {
        if (!select_content())
            return false;
        mark(what);
        return start() && expect_owner(START_DEADLINE);
    }

    // Whether the projector comes to show `colours` over most of it within `deadline`.
    bool projector_holds(const std::vector<Rgb>& colours, Millis deadline)
    {
        for (const auto end = SampleClock::now() + deadline; SampleClock::now() < end; std::this_thread::sleep_for(50ms)) {
            look_at_console();
            auto latest = projector_view ? projector_view->latest() : std::nullopt;
            if (latest && share(*latest, colours) >= 0.5)
                return true;
        }
        return false;
    }

    // The projector's monitor goes; the pause is held for the owner's time,
    // and at least until the console noticed it (two of its polls without
    // the monitor, or at once).
    void pull_cable()
    {
        mark("o desligamento do projetor");
        set_output(outputs_on[SPARE_OUTPUT] ? SPARE_OUTPUT : PROJECTOR_OUTPUT, false);
    }

    // Plugs `output` in at the projector's place; the projector's frames count from here.
    void plug(const std::string& output, const std::string& what)
    {
        mark(what);
        set_output(output, true);
    }

    // Whether the console pauses within `deadline` of the event, looked at every `every`.
    bool wait_paused(Millis deadline, Millis every = 200ms)
    {
        const std::string paused
            = "return window.__orvalenTest.state().pausedMonitor !== null || document.querySelector('[data-testid=projection-paused]') !== null;";
        for (const auto end = event_at + deadline; SampleClock::now() < end; watch_for(every)) {
            if (eval(paused) == true)
                return true;
        }
        return eval(paused) == true;
    }

    void hold_pause()
    {
        wait_paused(8s);
        const long paused_after = since_event(SampleClock::now());
        std::cout << "[matriz] " << elapsed() << "   pausa percebida " << paused_after << " ms após " << event << std::endl;
        watch_for(std::max(Millis(0), std::chrono::duration_cast<Millis>(event_at + owner.hold - SampleClock::now())));
    }

    // The monitors side by side, the projector left of the console or (as
    // with-display has them) right of it, in one change. The console's main
    // window goes along with its monitor, as the desktops' window managers
    // move it (openbox leaves it where it stood, over the projector then).
    // Both samplers look at their monitor's new place.
    bool arrange(bool projector_left)
    {
        look_at_console();
        console_view.reset();
        projector_view.reset();
        const int shift = projector_left ? SECOND_W : -SECOND_W;
        auto done = xrandr(projector_left ? "--output " + PROJECTOR_OUTPUT + " --pos 0x0 --output " + CONSOLE_OUTPUT + " --pos 1280x0"
                                          : "--output " + CONSOLE_OUTPUT + " --pos 0x0 --output " + PROJECTOR_OUTPUT + " --pos 1920x0");
        if (done) {
            if (main_id.empty())
                main_id = program->main_window_id().value_or("");
            auto main = x_window_rect(main_id);
            done = main ? x_move_window(main_id, main->x + shift, main->y) : VoidResult(make_error("janela principal: " + main.error()));
        }
        start_view(console_view, CONSOLE_OUTPUT);
        start_projector_view();
        return act(done, projector_left ? "rearranjo dos monitores" : "volta da disposição dos monitores");
    }

    // The projector's signal dropped and restored by output_flap (`args`
    // after the output); the time of its last return, or nothing (a fault)
    // when the tool failed.
    std::optional<SampleClock::time_point> flap(const std::string& args) { return flap_back(args, test::run_command(flap_command(args))); }
    // On the output that stands for the projector now (the spare one after it took its place).
    std::string flap_command(const std::string& args) { return std::string(ORVALEN_OUTPUT_FLAP) + " --output " + projector_output() + " " + args + " 2>&1"; }
    std::optional<SampleClock::time_point> flap_back(const std::string& args, const test::CommandOutput& ran)
    {
        // "ligado T": back at T on the steady clock, in nanoseconds.
        std::optional<SampleClock::time_point> back;
        std::istringstream lines(ran.out);
        for (std::string word; lines >> word;) {
            long long at = 0;
            if (word == "ligado" && lines >> at)
                back = SampleClock::time_point(std::chrono::nanoseconds(at));
        }
        if (ran.status == 0 && back)
            return back;
        fault("output_flap " + args + " falhou: " + ran.out);
        return std::nullopt;
    }

    // The owner on the projector within `deadline` of the event and still
    // there a while after it, with the console's flags saying so: a window
    // shown again and then hidden by a late notice leaves the projector dark.
    // The console is watched all the while, past the show's own follow-ups
    // (its checks 300 ms and 1 s later): nothing needs watching after it.
    void expect_owner_kept(Millis deadline)
    {
        if (!expect_owner(deadline))
            return;
        watch_for(std::max(Millis(0), std::chrono::duration_cast<Millis>(event_at + deadline - SampleClock::now())));
        if (!projector_holds(owner.colours, 1500ms)) {
            auto last = projector_view ? projector_view->latest() : std::nullopt;
            std::string where;
            if (last) {
                auto file = frame_file("projetor-depois");
                (void)save_ppm(*last, file);
                where = " (" + file.string() + ")";
            }
            fault("o projetor mostrou " + std::string(owner.label) + ", mas " + std::to_string(since_event(SampleClock::now())) + " ms após " + event
                + " mostra " + (last ? describe(*last) : std::string("nada")) + where);
        }
        json now = flags();
        if (now["isProjecting"] != true || !now["pausedMonitor"].is_null())
            fault(std::to_string(since_event(SampleClock::now())) + " ms após " + event + " o console diz isProjecting=" + now["isProjecting"].dump()
                + ", pausa=" + now["pausedMonitor"].dump() + notices());
    }

    // The projection windows on screen, as the X server names them.
    std::vector<std::string> shown_projection_windows()
    {
        auto found = test::run_command("xdotool search --all --onlyvisible --pid " + std::to_string(program->pid()) + " --name '" + PROJECTION_TITLE
            + "' 2>/dev/null");
        std::vector<std::string> ids;
        std::istringstream lines(found.out);
        for (std::string id; std::getline(lines, id);)
            ids.push_back(id);
        return ids;
    }

    // The projection window, as the X server places it (visible windows only).
    std::optional<Rect> projection_window_rect()
    {
        for (const std::string& id : shown_projection_windows()) {
            if (auto rect = x_window_rect(id))
                return *rect;
        }
        return std::nullopt;
    }

    // The monitor at `target` (the projector after it changed its mode or
    // place) covered whole by the owner within the return deadline: the
    // projection window stands there at its size, and every ninth of the
    // monitor shows the owner.
    bool expect_cover(const Rect& target)
    {
        std::optional<Rect> window;
        std::optional<Frame> last;
        auto covered = [&] {
            look_at_console();
            window = projection_window_rect();
            last = projector_view ? projector_view->latest() : std::nullopt;
            return window && *window == target && last && weakest_ninth(*last, owner.colours) >= NINTH_COVERED;
        };
        auto wait_until = [&](SampleClock::time_point end) {
            while (!covered() && SampleClock::now() < end)
                std::this_thread::sleep_for(100ms);
            return window && *window == target && last && weakest_ninth(*last, owner.colours) >= NINTH_COVERED;
        };
        if (wait_until(event_at + RETURN_DEADLINE)) {
            std::cout << "[matriz] " << elapsed() << "   " << owner.label << " cobre o projetor (" << text_of(target) << ", "
                      << percent(weakest_ninth(*last, owner.colours)) << " no nono mais fraco) " << since_event(SampleClock::now()) << " ms após "
                      << event << std::endl;
            json now = flags();
            if (now["isProjecting"] != true)
                fault("o projetor mostra " + std::string(owner.label) + ", mas o console diz isProjecting=" + now["isProjecting"].dump());
            return true;
        }
        std::string where;
        if (last) {
            auto file = frame_file("projetor");
            (void)save_ppm(*last, file);
            where = " (" + file.string() + ")";
        }
        json now = flags();
        std::string text = std::to_string(RETURN_DEADLINE.count()) + " ms após " + event + ", a janela de projeção está "
            + (window ? "em " + text_of(*window) : std::string("oculta ou ausente")) + ", não em " + text_of(target) + ", e o projetor mostra "
            + (last ? describe(*last) + " (" + owner.label + " em " + percent(share(*last, owner.colours)) + " dele, em "
                        + percent(weakest_ninth(*last, owner.colours)) + " do nono mais fraco)"
                    : std::string("nada"))
            + "; o console diz isProjecting=" + now["isProjecting"].dump() + ", monitor=" + now["selectedMonitor"].dump() + ", pausa="
            + now["pausedMonitor"].dump() + notices() + where;
        text += wait_until(event_at + START_DEADLINE) ? "; cobre " + std::to_string(since_event(SampleClock::now())) + " ms após " + event
                                                      : "; nem " + std::to_string(START_DEADLINE.count()) + " ms após " + event;
        fault(text);
        return false;
    }

    // ---------- a step through a drop-out ----------

    // The slide the console has the song or the passage on.
    int slide_index()
    {
        const json index = flags()[owner.kind == Kind::Bible ? "bibleSlideIndex" : "activeSlideIndex"];
        return index.is_number_integer() ? index.get<int>() : -1;
    }

    // The song's slide by its background: the title slide's or the lyrics'.
    static std::vector<Rgb> song_slide_colours(int index)
    {
        return index == 0 ? std::vector<Rgb> { SONG_BG, veiled(SONG_BG) } : std::vector<Rgb> { SONG_BODY_BG, veiled(SONG_BODY_BG) };
    }

    // The verses' text, in the lyrics colour with its anti-aliased edges.
    static bool is_lyrics(unsigned char r, unsigned char g, unsigned char b) { return r > 150 && g < 110 && b > 150; }

    // Whether `frame` shows the slide the operator stepped away from: the
    // song's by its background, a verse by its text, against the settled
    // frames before the step and after the return (on the passage's own
    // background: a bare or black projector holds no verse at all).
    bool shows_left_slide(const Frame& frame, int left, const Frame& before, const Frame& after)
    {
        if (owner.kind == Kind::Song)
            return share(frame, song_slide_colours(left)) >= 0.3;
        if (!shows_owner(frame))
            return false;
        const Verdict verdict = judge(frame, before, after, {}, is_lyrics);
        return verdict.text_before >= 0.6 && verdict.text_after <= 0.3;
    }

    // Whether the settled frame after the return shows the slide stepped to:
    // the song's by its background; a verse by text that the frame before the
    // step lacks (the same text there is the verse stepped away from).
    bool shows_new_slide(const Frame& after, int to, const Frame& before) const
    {
        if (owner.kind == Kind::Song)
            return share(after, song_slide_colours(to)) >= 0.5;
        return judge(before, before, after, {}, is_lyrics).text_after <= 0.3;
    }

    // The console moved to slide `index` with the arrow keys, and the projector
    // settled on it.
    bool go_to_slide(int index)
    {
        for (int presses = 0; presses < 4 && slide_index() != index; ++presses) {
            const int from = slide_index();
            const std::string key = from < index ? "Right" : "Left";
            if (!act(press(key), key))
                return false;
            page_holds("return window.__orvalenTest.state()." + std::string(owner.kind == Kind::Bible ? "bibleSlideIndex" : "activeSlideIndex")
                    + " !== " + std::to_string(from) + ";",
                3s);
        }
        if (slide_index() != index) {
            fault("o console não foi ao slide " + std::to_string(index + 1) + " (está no " + std::to_string(slide_index() + 1) + ")");
            return false;
        }
        if (projector_view)
            projector_view->wait_quiet(400ms, 3s);
        auto latest = projector_view ? projector_view->latest() : std::nullopt;
        if (!latest || !shows_owner(*latest) || (owner.kind == Kind::Song && share(*latest, song_slide_colours(index)) < 0.5)) {
            fault("o projetor não mostra o slide " + std::to_string(index + 1) + ": mostra " + (latest ? describe(*latest) : std::string("nada")));
            return false;
        }
        return true;
    }

    // The projector's signal drops for 1.2 s; once the console knows, the
    // operator steps (the plain step forward from the first slide, the frozen
    // one back from the second) and, with `freeze`, freezes. After the return
    // the projector shows the slide stepped to (for the freeze, the console's
    // frozen preview) and not one frame of the slide stepped away from, and the
    // console stays where the operator left it.
    void step_through_dropout(bool freeze)
    {
        const int from = freeze ? 1 : 0;
        const int to = 1 - from;
        if (!go_to_slide(from))
            return;
        const Frame before = *projector_view->latest();
        std::vector<Frame> frames;
        kept_frames = &frames;
        const std::string args = "--off 1200";
        mark("a queda de 1,2 s do sinal do projetor");
        auto flapping = std::async(std::launch::async, [command = flap_command(args)] { return test::run_command(command); });
        wait_paused(1s, 50ms);
        const std::string key = to > from ? "Right" : "Left";
        const bool stepped = act(press(key), key)
            && (!freeze || (act(press("F10"), "F10") && page_holds("return window.__orvalenTest.state().isFrozen === true;", 2s)));
        const auto keys_done = SampleClock::now();
        const auto back = flap_back(args, flapping.get());
        if (!back || !stepped) {
            kept_frames = nullptr;
            return;
        }
        std::cout << "[matriz] " << elapsed() << "   " << (freeze ? "passo e congelamento" : "passo") << " " << since_event(keys_done) << " ms após "
                  << event << ", " << std::chrono::duration_cast<Millis>(*back - keys_done).count() << " ms antes da volta do sinal" << std::endl;
        if (keys_done > *back)
            fault("as teclas terminaram depois da volta do sinal: o passo não caiu na queda");
        mark("a volta do sinal do projetor", back);
        expect_owner_kept(RETURN_DEADLINE);
        (void)take_projector();
        kept_frames = nullptr;
        const std::string slide = "o slide " + std::to_string(to + 1) + (freeze ? " (o congelado no console)" : "");
        if (const int index = slide_index(); index != to)
            fault("após " + event + " o console está no slide " + std::to_string(index + 1) + ", não em " + slide);
        if (freeze && flags()["isFrozen"] != true)
            fault(std::to_string(since_event(SampleClock::now())) + " ms após " + event + " o console não está mais congelado");
        const std::optional<Frame> after = projector_view ? projector_view->latest() : std::nullopt;
        if (after && shows_owner(*after)) {
            if (!shows_new_slide(*after, to, before)) {
                auto file = frame_file("projetor-slide-antigo");
                (void)save_ppm(*after, file);
                fault(std::to_string(since_event(SampleClock::now())) + " ms após " + event + " o projetor mostra o slide de antes do passo, não "
                    + slide + " (" + file.string() + ")");
            } else {
                judge_left_slide(frames, from, before, *after, *back);
            }
        }
        if (freeze) {
            act(press("F10"), "F10");
            page_holds("return window.__orvalenTest.state().isFrozen === false;", 5s);
        }
    }

    // No frame on the projector from the return on (the one it came back
    // with included: the last one before it, or the frame before the step
    // when nothing changed since) shows the slide stepped away from.
    void judge_left_slide(const std::vector<Frame>& frames, int left, const Frame& before, const Frame& after, SampleClock::time_point back)
    {
        auto first = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.grabbed >= back; });
        std::vector<const Frame*> shown;
        shown.push_back(first == frames.begin() ? &before : &*std::prev(first));
        for (auto frame = first; frame != frames.end(); ++frame)
            shown.push_back(&*frame);
        std::optional<SampleClock::time_point> shown_from;
        std::optional<SampleClock::time_point> shown_to;
        const Frame* example = nullptr;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (!shows_left_slide(*shown[i], left, before, after))
                continue;
            const auto from = std::max(shown[i]->damaged, back);
            shown_from = shown_from ? std::min(*shown_from, from) : from;
            shown_to = i + 1 < shown.size() ? shown[i + 1]->damaged : SampleClock::now();
            if (!example)
                example = shown[i];
        }
        if (!example)
            return;
        auto file = frame_file("projetor-slide-antigo");
        (void)save_ppm(*example, file);
        fault("o projetor mostrou o slide de antes do passo de " + std::to_string(since_event(*shown_from)) + " a "
            + std::to_string(since_event(*shown_to)) + " ms após " + event + " (" + file.string() + ")");
    }

    // ---------- the clock's countdown ----------

    bool timer_tab_open()
    {
        return eval("return document.querySelector('[data-testid=clock-screen] [role=tab][aria-selected=true]')?.textContent.trim() === 'Timer';")
            == true;
    }

    // The clock's tab on the time of day (the countdown leaves it on the timer).
    bool clock_on_time_of_day()
    {
        if (!timer_tab_open())
            return true;
        return click_button(CLOCK_SCREEN, "Hora Atual")
            && page_holds("return document.querySelector('[data-testid=clock-screen] [role=tab][aria-selected=true]')?.textContent.trim() === 'Hora Atual';",
                5s);
    }

    // The countdown of the clock's tab on the projector where the clock was:
    // one hour, set with the hours' "+", started with the tab's own button.
    bool start_countdown()
    {
        if (!ensure_projecting() || !click_button(CLOCK_SCREEN, "Timer"))
            return false;
        // Leaving the time of day stops its projection first.
        if (!projector_holds({ DESKTOP }, START_DEADLINE)) {
            fault("o relógio não saiu do projetor ao abrir o timer");
            return false;
        }
        if (!act(click_selector("[data-testid=clock-screen] button[aria-label='Aumentar Horas']"), "Aumentar Horas")
            || !page_holds("return document.querySelector('[data-testid=clock-screen] input[aria-label=Horas]')?.value === '1';", 5s)) {
            fault("o timer não foi para 1 hora");
            return false;
        }
        mark("o início do timer");
        return click_button(CLOCK_SCREEN, "Projetar") && expect_owner(START_DEADLINE);
    }

    bool countdown_projected()
    {
        auto latest = projector_view ? projector_view->latest() : std::nullopt;
        return owner.kind == Kind::Clock && timer_tab_open() && flags()["isProjectingClock"] == true && latest && shows_owner(*latest);
    }

    // ---------- a stop, then the projector switched off ----------

    // Records in the page the first pause notice shown from now on, however briefly.
    void watch_pause_notice()
    {
        eval("window.__matrixNoticeWatch?.disconnect();\n"
             "window.__matrixNotice = null;\n"
             "window.__matrixNoticeSince = performance.now();\n"
             "const look = () => {\n"
             "  const e = document.querySelector('[data-testid=projection-paused]');\n"
             "  if (e && window.__matrixNotice === null) window.__matrixNotice = { text: e.textContent.trim(), at: performance.now() };\n"
             "};\n"
             "window.__matrixNoticeWatch = new MutationObserver(look);\n"
             "window.__matrixNoticeWatch.observe(document.body, { childList: true, subtree: true, characterData: true });\n"
             "look();\n"
             "return true;");
    }

    // The pause notice recorded since watch_pause_notice, and the ms after it, or null.
    json pause_notice_seen()
    {
        return eval("window.__matrixNoticeWatch?.disconnect();\n"
                    "const n = window.__matrixNotice;\n"
                    "return n === null ? null : { text: n.text, after: Math.round(n.at - window.__matrixNoticeSince) };");
    }
};

TEST_P(MonitorMatrixScreenTest, EverySituationKeepsTheConsoleFreeAndTheProjectorTrue)
{
    auto painted = test::run_command("xsetroot -solid '" + std::string(DESKTOP_HEX) + "' 2>&1");
    ASSERT_EQ(painted.status, 0) << painted.out;
    start_view(console_view, CONSOLE_OUTPUT);
    ASSERT_TRUE(console_view);

    // A session prepared with only the console's monitor, closed; then the
    // program opened with the projector connected, the content selected, started.
    begin(Situation::OneMonitorSession);
    unplug_projectors();
    ASSERT_FALSE(HasFatalFailure());
    // Closed as soon as its start-up is over: nothing is driven in this run.
    start_program(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(press("alt+F4"));
    ASSERT_TRUE(program->wait_exit()) << "o programa não terminou:\n" << program->output();
    set_output(PROJECTOR_OUTPUT, true);
    auto relaunched = program->relaunch();
    ASSERT_TRUE(relaunched) << relaunched.error();
    main_id.clear();
    ASSERT_TRUE(program->wait_for_page("main"));
    ASSERT_TRUE(program->wait_until("main", "return typeof window.__orvalenTest === 'object';"));
    wait_until_booted();
    ASSERT_FALSE(HasFatalFailure());
    project_owner("o início");
    watch_for(1s);

    // The cable pulled and plugged back.
    begin(Situation::UnplugReplug);
    if (ensure_projecting()) {
        pull_cable();
        hold_pause();
        plug(PROJECTOR_OUTPUT, "a volta do projetor");
        expect_owner(RETURN_DEADLINE);
        watch_for(1s);
    }

    // The cable pulled, and during the pause the operator opens the settings
    // tab, which watches the monitors on its own, and comes back: the
    // projector still shows the owner a second later (or once the
    // slideshow's fade, which mixes its two colours, is over).
    begin(Situation::TabDuringPause);
    if (ensure_projecting()) {
        pull_cable();
        click_tab("settings");
        hold_pause();
        plug(PROJECTOR_OUTPUT, "a volta do projetor");
        expect_owner(RETURN_DEADLINE);
        watch_for(1s);
        mark("a volta à aba " + std::string(owner.tab));
        if (click_tab(owner.tab)) {
            watch_for(1s);
            if (!projector_holds(owner.colours, 1s)) {
                auto last = projector_view ? projector_view->latest() : std::nullopt;
                fault("o projetor mostra " + (last ? describe(*last) : std::string("nada")) + " " + std::to_string(since_event(SampleClock::now()))
                    + " ms após " + event + ", não " + owner.label);
            }
        }
    }

    // The projector's signal drops for less than one read of the monitors;
    // then, as through a loose cable, five times in a row.
    const struct {
        Situation situation;
        const char* drop;
        const char* back;
        const char* flap;
    } DROPOUTS[] = {
        { Situation::ShortDropout, "a queda de 150 ms do sinal do projetor", "a volta do sinal do projetor", "--off 150" },
        { Situation::DropoutBurst, "a primeira de cinco quedas de 200 ms do sinal do projetor", "a última volta do sinal do projetor",
            "--off 200 --count 5 --gap 300" },
    };
    for (const auto& dropout : DROPOUTS) {
        begin(dropout.situation);
        if (!ensure_projecting())
            continue;
        mark(dropout.drop);
        if (auto back = flap(dropout.flap)) {
            mark(dropout.back, back);
            expect_owner_kept(RETURN_DEADLINE);
        }
    }

    // The operator steps while the projector's signal is gone; then steps
    // back and freezes while it is gone again.
    for (const bool freeze : { false, true }) {
        const Situation step = freeze ? Situation::FrozenStepDuringDropout : Situation::StepDuringDropout;
        if (!applies(step, owner.kind))
            continue;
        begin(step);
        if (ensure_projecting())
            step_through_dropout(freeze);
    }

    // The projector renegotiates a larger mode while it shows the owner.
    begin(Situation::ModeChange);
    if (ensure_projecting()) {
        projector_view.reset();
        (void)xrandr("--addmode " + PROJECTOR_OUTPUT + " 1920x1080");
        mark("a mudança do modo do projetor para 1920x1080");
        if (act(xrandr("--output " + PROJECTOR_OUTPUT + " --mode 1920x1080 --pos 1920x0"), "mudança de modo")) {
            start_projector_view();
            if (auto rect = projector_rect())
                expect_cover(*rect);
            watch_for(1s);
        }
        projector_view.reset();
        mark("a volta do modo do projetor para 1280x720");
        act(xrandr("--output " + PROJECTOR_OUTPUT + " --mode 1280x720 --pos 1920x0"), "volta do modo");
        start_projector_view();
        // Back on its former rectangle before anything else happens: a
        // monitor change that meets the window half re-fitted lets the window
        // manager put it over the console.
        if (auto rect = projector_rect())
            expect_cover(*rect);
    }

    // The operator re-arranges the monitors: the projector to the left of the console.
    begin(Situation::Rearranged);
    if (ensure_projecting()) {
        mark("o projetor rearranjado à esquerda do console");
        if (arrange(true)) {
            if (auto rect = projector_rect())
                expect_cover(*rect);
            watch_for(1s);
        }
        mark("o projetor de volta à direita do console");
        if (arrange(false)) {
            if (auto rect = projector_rect())
                expect_cover(*rect);
        }
    }

    // The projector unplugged and plugged back in rounds, each time in
    // another mode or place: the projection window must come back on its
    // rectangle every time (a window left at its former size shows in some
    // replugs only, hence several rounds).
    begin(Situation::ReplugRounds);
    if (ensure_projecting()) {
        const struct {
            Place place;
            const char* what;
        } REPLUGS[] = {
            { { "1920x1080", SECOND_X, 0 }, "a volta do projetor em 1920x1080 no seu lugar" },
            { PROJECTOR_PLACE, "a volta do projetor em 1280x720 no seu lugar" },
            { { "1280x720", 0, 1080 }, "a volta do projetor abaixo do console" },
            { PROJECTOR_PLACE, "a volta do projetor à direita do console" },
        };
        // The projector is plugged back as soon as the console pauses, then,
        // the next round, half a second later.
        const Millis OUT[] = { 0ms, 500ms };
        for (int round = 1; round <= static_cast<int>(std::size(OUT)); ++round) {
            for (const auto& replug : REPLUGS) {
                pull_cable();
                if (!wait_paused(3s, 50ms))
                    std::cout << "[matriz] " << elapsed() << "   o console não pausou 3 s após " << event << std::endl;
                watch_for(OUT[round - 1]);
                mark(std::string(replug.what) + " (rodada " + std::to_string(round) + ")");
                set_output(PROJECTOR_OUTPUT, true, replug.place);
                if (auto rect = projector_rect())
                    expect_cover(*rect);
            }
        }
    }

    // F5, and the projector's output goes off a moment later (the show
    // under way) and comes back 4 s later.
    if (owner.kind == Kind::Song)
        begin(Situation::StartThenDropout);
    if (owner.kind == Kind::Song && ensure_projecting()) {
        mark("a parada");
        if (stop())
            expect_desktop(RETURN_DEADLINE);
        mark("F5");
        if (act(press("F5"), "F5")) {
            std::this_thread::sleep_for(150ms);
            if (auto back = flap("--off 4000")) {
                mark("a volta do projetor", back);
                expect_owner_kept(RETURN_DEADLINE);
            }
        }
    }

    // Frozen (F10) while projecting; the projector unplugged and plugged
    // back: the frozen slide returns and the console stays frozen.
    if (owner.kind == Kind::Song)
        begin(Situation::FrozenReplug);
    if (owner.kind == Kind::Song && ensure_projecting()) {
        mark("F10");
        const std::string frozen = "return window.__orvalenTest.state().isFrozen === true;";
        const bool froze = act(press("F10"), "F10") && page_holds(frozen, 5s);
        if (!froze)
            fault("F10 não congelou a projeção");
        else {
            pull_cable();
            hold_pause();
            plug(PROJECTOR_OUTPUT, "a volta do projetor");
            expect_owner_kept(RETURN_DEADLINE);
            if (flags()["isFrozen"] != true)
                fault(std::to_string(since_event(SampleClock::now())) + " ms após " + event + " o console não está mais congelado");
            act(press("F10"), "F10");
            page_holds("return window.__orvalenTest.state().isFrozen === false;", 5s);
        }
        watch_for(1s);
    }

    // A third monitor (the stage's) is connected beside the projector; the
    // projector's signal drops for 600 ms, time enough for the console to see
    // the third one as the only free monitor: the song stays on (or returns
    // to) the projector, and the third monitor does not keep it.
    if (owner.kind == Kind::Song)
        begin(Situation::ThirdMonitorDropout);
    if (owner.kind == Kind::Song && ensure_projecting()) {
        mark("a ligação do terceiro monitor");
        set_output(STAGE_OUTPUT, true, STAGE_PLACE);
        if (!page_holds(listed(STAGE_OUTPUT), 5s))
            fault("o console não lista o terceiro monitor (" + STAGE_OUTPUT + ")");
        else {
            // The console's second read of the monitors after the new one is over.
            watch_for(500ms);
            mark("a queda de 600 ms do sinal do projetor");
            if (auto back = flap("--off 600")) {
                mark("a volta do sinal do projetor", back);
                expect_owner_kept(RETURN_DEADLINE);
                auto stage = stage_view ? stage_view->latest() : std::nullopt;
                if (stage && shows_owner(*stage)) {
                    auto file = frame_file("terceiro-monitor");
                    (void)save_ppm(*stage, file);
                    fault("o terceiro monitor mostra " + std::string(owner.label) + " " + std::to_string(since_event(SampleClock::now())) + " ms após "
                        + event + "; o console diz monitor=" + flags()["selectedMonitor"].dump() + " (" + file.string() + ")");
                }
                if (const json selected = flags()["selectedMonitor"]; selected != projector_output())
                    fault(std::to_string(since_event(SampleClock::now())) + " ms após " + event + " o console diz que projeta em " + selected.dump()
                        + ", não no projetor (" + projector_output() + ")");
            }
        }
        set_output(STAGE_OUTPUT, false);
    }

    // The cable pulled; another monitor takes the projector's place and the
    // operator chooses it in the tab's monitor picker.
    begin(Situation::UnplugChooseAnother);
    if (ensure_projecting()) {
        pull_cable();
        hold_pause();
        set_output(SPARE_OUTPUT, true);
        if (choose(SPARE_OUTPUT))
            expect_owner(RETURN_DEADLINE);
        watch_for(1s);
    }

    // Stopped; another picture projected and stopped; the owner again: the
    // earlier picture must not come back on the way.
    begin(Situation::StopProjectAgain);
    if (ensure_projecting()) {
        mark("a parada");
        if (stop())
            expect_desktop(RETURN_DEADLINE);
        if (click_tab("gallery") && pick_gallery_tag("Anterior, 1 imagem", true) && click_button(GALLERY_HEADER, "Projetar")) {
            if (!projector_holds({ PREVIOUS }, START_DEADLINE))
                fault("a imagem anterior não chegou ao projetor");
            click_button(GALLERY_HEADER, "Parar");
            mark("a parada da imagem anterior");
            expect_desktop(RETURN_DEADLINE);
            project_owner("o novo início");
        }
        watch_for(1s);
    }

    // Ten drop-outs in a row, uneven as a loose cable's, while every core is
    // busy: the projection window outlives them (the same X window before and
    // after) and the picture or the countdown is back within 3 s of the last
    // return.
    if (applies(Situation::BusyBurst, owner.kind)) {
        begin(Situation::BusyBurst);
        if (owner.kind == Kind::Clock ? start_countdown() : ensure_projecting()) {
            const std::vector<std::string> windows = shown_projection_windows();
            if (windows.size() != 1)
                fault(std::to_string(windows.size()) + " janelas de projeção visíveis antes das quedas");
            mark("a primeira de dez quedas do sinal do projetor, com todos os núcleos ocupados");
            std::optional<SampleClock::time_point> back;
            {
                BusyCores busy;
                back = flap("--count 10 --off 50,400,100,250,60,200,80,300,120,150 --gap 600,50,250,100,400,60,200,80,150");
            }
            if (back && windows.size() == 1) {
                mark("a última volta do sinal do projetor", back);
                expect_owner_kept(RETURN_DEADLINE);
                const std::vector<std::string> now = shown_projection_windows();
                if (now != windows) {
                    std::string ids;
                    for (const auto& id : now)
                        ids += (ids.empty() ? "" : ", ") + id;
                    fault("a janela de projeção " + windows.front() + " não sobreviveu às quedas: " + std::to_string(since_event(SampleClock::now()))
                        + " ms após " + event + " a janela visível é " + (ids.empty() ? std::string("nenhuma") : ids));
                }
            }
        }
    }

    // The operator stops the projection (the countdown left running by the
    // burst, with its own "Parar"), then the projector is switched off and
    // on again: nothing is paused, so the console shows no pause notice, and
    // the projector comes back with the desktop, nothing projected.
    begin(Situation::StopThenUnplug);
    if (const bool countdown = countdown_projected(); countdown || ensure_projecting()) {
        mark("a parada");
        if (countdown ? click_button(CLOCK_SCREEN, "Parar") : stop()) {
            expect_desktop(RETURN_DEADLINE);
            watch_pause_notice();
            const std::string pulled = projector_output();
            pull_cable();
            // Past the console's second read of the monitors; a notice later
            // than that is still recorded until the verdict.
            watch_for(1s);
            plug(pulled, "a volta do projetor");
            if (expect_desktop(RETURN_DEADLINE)) {
                watch_for(1s);
                for (const Frame& frame : take_projector()) {
                    if (!shows_owner(frame) && share(frame, { PREVIOUS }) < 0.2)
                        continue;
                    auto file = frame_file("projetor-parado");
                    (void)save_ppm(frame, file);
                    fault("o projetor mostrou " + describe(frame) + " " + std::to_string(since_event(frame.damaged)) + " ms após " + event
                        + ", com a projeção parada (" + file.string() + ")");
                    break;
                }
            }
            if (const json notice = pause_notice_seen(); !notice.is_null())
                fault("o console mostrou o aviso de pausa " + notice["after"].dump() + " ms após o desligamento do projetor, com a projeção parada: "
                    + notice["text"].dump());
            if (owner.kind == Kind::Clock)
                clock_on_time_of_day();
        }
    }

    // A fresh start with only the console's monitor; the projector is plugged
    // in afterwards and the operator projects.
    begin(Situation::PluggedAfterStart);
    keep_program_output("principal");
    program.reset();
    unplug_projectors();
    start_program();
    ASSERT_FALSE(HasFatalFailure());
    plug(PROJECTOR_OUTPUT, "a ligação do projetor");
    page_holds(listed(PROJECTOR_OUTPUT), 10s);
    page_holds("return window.__orvalenTest.state().selectedMonitor === " + json(PROJECTOR_OUTPUT).dump() + ";", 4s);
    std::cout << "[matriz] " << elapsed() << "   seleção após a ligação: " << flags()["selectedMonitor"].dump() << std::endl;
    project_owner("o início");
    watch_for(1s);
}

INSTANTIATE_TEST_SUITE_P(Owners, MonitorMatrixScreenTest, ::testing::ValuesIn(OWNERS),
    [](const ::testing::TestParamInfo<Owner>& info) { return std::string(info.param.name); });

}
