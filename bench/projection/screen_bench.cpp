// What the congregation sees, timed at the screen: the real program (test
// build) projects on the second monitor of tests/e2e/with-display, the bench
// presses arrow keys in the console window through the X server (XTest), clicks
// slide cards, taps "Próximo" on a paired phone, steps the song again once the
// operator has chosen a picture as the lyrics background, steps a Bible passage
// the phone put on screen and runs a gallery slideshow with its fade, and the
// screen sampler reads every frame of the projector from the X server. For each
// change it reports the time from the input to the first changed pixel and to
// the last (for the slideshow's own fades, from the first to the last), how many
// frames lay in between, and every frame whose background is black or whose
// text is missing (the sampler's `fault`), or, in a fade, that is no mix of the
// two pictures.
//
// Run (1920 × 1080 projector):
//   ORVALEN_SECOND_MONITOR=1920x1080 tests/e2e/with-display build/bench/projection/screen_bench [--each] [steps]
// (--each: every change on a line of its own on stderr, the time of each frame;
// --style CSS: more CSS in the projection page, --console-style CSS: in the
// console once its Bible tab is open, to see what a look costs; --only arrow|card|phone|picture|bible|gallery: one kind of change;
// --hold SECONDS: the program stays open that long after the memory line, to look into its processes)
// and with the default 1280 × 720 projector without the variable. With
// ORVALEN_HARDWARE_ACCELERATION=always (or never) the program paints that way.
#include "support/bench_support.hpp"
#include "support/console_screen.hpp"
#include "support/phone_client.hpp"
#include "support/process_memory.hpp"
#include "support/program_bench.hpp"
#include "support/program_driver.hpp"
#include "support/runner.hpp"
#include "support/screen_sampler.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;
using namespace std::chrono_literals;
using namespace test::screen;

constexpr const char* BENCH = "screen_bench";
const std::string SONG_TITLE = "Medida de Tela";
const std::string TEXT_COLOR = "#ff00ff";
bool is_text(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g < 80 && b > 200; }

// The gallery's pictures: flat colours that neither black, the text nor a mix of two of them looks like.
const std::string GALLERY_TAG = "Cores";
const std::vector<std::string> GALLERY_COLOURS { "#00ff00", "#0000ff", "#ffd000" };
bool is_gallery_colour(unsigned char r, unsigned char g, unsigned char b)
{
    return (r < 60 && g > 200 && b < 60) || (r < 60 && g < 60 && b > 200) || (r > 200 && g > 180 && g < 230 && b < 60);
}
// The operator's own lyrics background: light, so that neither black nor the built-in ones look like it.
const std::string LYRICS_PICTURE = "gradient:#e0b060-#60c0e0";

[[noreturn]] void fail(const std::string& text, ProgramDriver* program = nullptr)
{
    bench::fail_run(BENCH, text, program);
}

json must(Result<json> value, ProgramDriver& program, const char* what)
{
    return bench::must_value(BENCH, std::move(value), program, what);
}

double wall_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double ms(SampleClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double p50 { 0 };
    double p95 { 0 };
    double max { 0 };
};

Figures figures(const std::vector<double>& values)
{
    return { bench::percentile(values, 0.5), bench::percentile(values, 0.95), bench::percentile(values, 1.0) };
}

// A frame of a fade between two pictures shows, at every pixel, a mix of the
// picture before and the one after; a frame where much of the screen is neither
// (black, white, a third picture) is named, empty otherwise.
std::string fade_fault(const Frame& frame, const Frame& before, const Frame& after)
{
    // Rounding, dithering and the scaler's filter stay well within this distance from the mix.
    constexpr double TOLERANCE = 40;
    const int w = std::min({ frame.width, before.width, after.width });
    const int h = std::min({ frame.height, before.height, after.height });
    int off = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* here = frame.at(x, y);
            const uint8_t* b = before.at(x, y);
            const uint8_t* a = after.at(x, y);
            // The nearest point of the segment from b to a, then the distance to it.
            double along = 0;
            double length = 0;
            for (int c = 0; c < 3; ++c) {
                along += (here[c] - b[c]) * double(a[c] - b[c]);
                length += double(a[c] - b[c]) * (a[c] - b[c]);
            }
            const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0;
            double distance = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = here[c] - (b[c] + t * (a[c] - b[c]));
                distance += d * d;
            }
            off += distance > TOLERANCE * TOLERANCE ? 1 : 0;
        }
    }
    const double share = w * h > 0 ? static_cast<double>(off) / (w * h) : 0;
    if (share <= 0.2)
        return {};
    return "nenhuma das duas imagens (" + std::to_string(static_cast<int>(share * 100)) + "% da tela fora da mistura)";
}

// How the frames between two settled ones are judged: a slide (background and
// text), or a fade between two pictures, where each frame must also be a mix of them.
enum class Judged { Slide, Fade };

// What a change is timed from: the operator's input, or, for a change that comes
// by itself (a slideshow's own fade), its first changed pixel.
enum class TimedFrom { Input, FirstPixel };

// The figures of one kind of change.
struct Kind {
    Judged judged { Judged::Slide };
    TimedFrom from { TimedFrom::Input };
    std::vector<double> first;
    std::vector<double> last;
    std::vector<double> frames;
    // The input to the projection page's commit of the new slide (the rest is paint and copy).
    std::vector<double> commit;
    int faulty_frames { 0 };
    std::vector<std::string> faults;
};

// One change on the projector: the frames from the input until the screen has
// been quiet for a while, judged against the settled frames before and after.
class Recorder {
public:
    explicit Recorder(ScreenSampler& sampler, ProgramDriver& program, bool each)
        : m_sampler(sampler)
        , m_program(program)
        , m_each(each)
    {
    }

    template <typename Input>
    void measure(Kind& kind, const std::string& label, Input input)
    {
        Frame before = settled();
        auto t0 = SampleClock::now();
        double wall0 = wall_ms();
        input();
        // Under load the first change can come later than any quiet spell: wait for it first.
        (void)wait_for_change(t0, 5s);
        if (!m_sampler.wait_quiet(700ms, 10s))
            fail(label + ": a tela não se aquietou", &m_program);
        kind.commit.push_back(page_commit(wall0));
        auto frames = m_sampler.take();
        // A frame read before the input is what was already there.
        std::erase_if(frames, [&](const Frame& f) { return f.grabbed < t0; });
        record(kind, label, before, t0, frames);
    }

    // A change nobody asked for (a slideshow's timer): waits up to `within` for
    // it and times it from its own first changed pixel to its last.
    void watch(Kind& kind, const std::string& label, std::chrono::milliseconds within)
    {
        Frame before = settled();
        if (!wait_for_change(SampleClock::now(), within)) {
            kind.faults.push_back(label + ": nada mudou na tela");
            return;
        }
        if (!m_sampler.wait_quiet(700ms, 10s))
            fail(label + ": a tela não se aquietou", &m_program);
        auto frames = m_sampler.take();
        record(kind, label, before, frames.empty() ? SampleClock::now() : frames.front().damaged, frames);
    }

private:
    // What the screen shows once it has been still for a while; the frames before are dropped.
    Frame settled()
    {
        m_sampler.wait_quiet(400ms, 10s);
        (void)m_sampler.take();
        auto before = m_sampler.latest();
        if (!before)
            fail("o amostrador não leu nenhum quadro", &m_program);
        return *before;
    }

    // Whether a frame read after `since` came within `within`.
    bool wait_for_change(SampleClock::time_point since, std::chrono::milliseconds within)
    {
        auto deadline = SampleClock::now() + within;
        while (SampleClock::now() < deadline) {
            auto newest = m_sampler.latest();
            if (newest && newest->grabbed > since)
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // The frames of one change, from `t0` on, into `kind`'s figures and faults.
    void record(Kind& kind, const std::string& label, const Frame& before, SampleClock::time_point t0, const std::vector<Frame>& frames)
    {
        if (frames.empty()) {
            kind.faults.push_back(label + ": nada mudou na tela");
            return;
        }
        const Frame& after = frames.back();
        if (m_each) {
            std::fprintf(stderr, "%-22s em %.4f s primeiro %6.1f último %6.1f quadros %zu commit %6.1f:", label.c_str(),
                std::chrono::duration<double>(t0.time_since_epoch()).count(), ms(frames.front().damaged - t0), ms(after.damaged - t0),
                // A change that came by itself has no commit of its own to time.
                frames.size(), kind.from == TimedFrom::Input ? kind.commit.back() : -1.0);
            for (const auto& f : frames)
                std::fprintf(stderr, " %.1f/%.1f", ms(f.damaged - t0), ms(f.grabbed - t0));
            std::fprintf(stderr, "\n");
            // A change drawn in more than one frame: its frames, to look at.
            if (frames.size() > 1) {
                auto dir = std::filesystem::temp_directory_path() / "screen_bench";
                std::filesystem::create_directories(dir);
                std::string change = std::to_string(++m_saved);
                (void)save_ppm(before, dir / (change + "-0.ppm"));
                for (size_t i = 0; i < frames.size(); ++i)
                    (void)save_ppm(frames[i], dir / (change + "-" + std::to_string(i + 1) + ".ppm"));
                std::fprintf(stderr, "    quadros em %s/%s-*.ppm (0: antes)\n", dir.c_str(), change.c_str());
            }
        }
        kind.first.push_back(ms(frames.front().damaged - t0));
        kind.last.push_back(ms(after.damaged - t0));
        kind.frames.push_back(static_cast<double>(frames.size()));
        auto probes = background_probes(before, after, is_text, 3);
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            std::string what = fault(judge(frames[i], before, after, probes, is_text));
            if (what.empty() && kind.judged == Judged::Fade)
                what = fade_fault(frames[i], before, after);
            if (what.empty())
                continue;
            ++kind.faulty_frames;
            kind.faults.push_back(label + ", quadro " + std::to_string(i + 1) + " de " + std::to_string(frames.size()) + " ("
                + std::to_string(static_cast<int>(ms(frames[i].damaged - t0))) + " ms): " + what);
        }
    }

    // Milliseconds from `wall0` to the projection page's newest commit after it.
    double page_commit(double wall0)
    {
        json ring = must(m_program.eval("projection", "return (window.__orvalenProjectionTimings || []).map((r) => r.committed);"),
            m_program, "registro de pintura");
        double newest = 0;
        for (const auto& at : ring)
            newest = std::max(newest, at.get<double>());
        return newest > wall0 ? newest - wall0 : -1;
    }

    ScreenSampler& m_sampler;
    ProgramDriver& m_program;
    // Every change on its own line (stderr): input → each frame's damage/read.
    bool m_each;
    int m_saved { 0 };
};

// Keys pressed as the keyboard presses them, into whatever window has the focus.
class Keyboard {
public:
    Keyboard()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            fail("sem conexão com o servidor X");
    }
    ~Keyboard() { XCloseDisplay(m_display); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void press(KeySym key)
    {
        KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }

    // Moves the pointer to (x, y) of the X window `id`'s own area.
    void move_to(const std::string& id, int x, int y)
    {
        ::Window child = 0;
        int root_x = 0, root_y = 0;
        auto window = static_cast<::Window>(std::stoul(id));
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), x, y, &root_x, &root_y, &child);
        XTestFakeMotionEvent(m_display, -1, root_x, root_y, CurrentTime);
        XSync(m_display, False);
    }

    void click()
    {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display* m_display;
};

std::string song_content(int slides)
{
    std::string content;
    for (int i = 1; i <= slides; ++i)
        content += (i > 1 ? "\n\n" : "") + std::string("Estrofe ") + std::to_string(i) + " da medida\nsegunda linha " + std::to_string(i);
    return content;
}

void click_on(ProgramDriver& p, const std::string& selector)
{
    if (auto clicked = p.click(selector); !clicked)
        fail(clicked.error(), &p);
}

void click_element(ProgramDriver& p, const std::string& element)
{
    if (auto clicked = p.click_element(element); !clicked)
        fail(clicked.error(), &p);
}

void wait_for(ProgramDriver& p, const std::string& script)
{
    if (auto ok = p.wait_until("main", script); !ok)
        fail(ok.error(), &p);
}

// A small picture of the bench's own (an ImageMagick source such as
// "xc:#00ff00"); the projector scales it to the whole screen.
void write_picture(const std::filesystem::path& file, const std::string& picture)
{
    std::filesystem::create_directories(file.parent_path());
    auto made = test::run_command("convert -size 480x270 '" + picture + "' 'PNG24:" + file.string() + "' 2>&1");
    if (made.status != 0)
        fail("convert falhou: " + made.out);
}

// Switches the phone server on through the options tab, as the operator does;
// the port and the pairing code the panel shows.
std::pair<uint16_t, std::string> switch_on_remote(ProgramDriver& p)
{
    click_on(p, "[data-tab=settings]");
    wait_for(p, "return document.querySelector('[data-testid=settings-panel]') !== null;");
    click_on(p, "nav[aria-label='Seções de configuração'] button:nth-of-type(3)");
    wait_for(p, "return document.querySelector('[data-testid=remote-panel]') !== null;");
    click_on(p, "[role=switch][aria-label='Ativar controle remoto']");
    wait_for(p, "return document.querySelector('[data-testid=remote-code]') !== null && !!document.querySelector('[data-testid=remote-panel] code');");
    json shown = must(p.eval("main", "const panel = document.querySelector('[data-testid=remote-panel]');\n"
                                     "return { url: panel.querySelector('code').textContent, code: panel.querySelector('[data-testid=remote-code]').textContent };"),
        p, "painel do controle remoto");
    std::string url = shown["url"];
    const std::string prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix))
        fail("endereço inesperado do controle remoto: " + url, &p);
    click_on(p, "[data-tab=songs]");
    return { static_cast<uint16_t>(std::stoi(url.substr(prefix.size()))), shown["code"] };
}

// The operator's own picture as the lyrics background, chosen on the settings
// tab through the file dialog while the song is on screen; back on the songs tab
// once the console has sent the slide again with it.
void choose_lyrics_picture(ProgramDriver& p, const std::filesystem::path& picture)
{
    click_on(p, "[data-tab=settings]");
    wait_for(p, "return document.querySelector('[data-testid=settings-panel]') !== null;");
    click_on(p, "nav[aria-label='Seções de configuração'] button:nth-of-type(1)");
    const std::string song_tab = "[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent.trim() === 'LOUVOR')";
    wait_for(p, "return " + song_tab + " !== undefined;");
    click_element(p, song_tab);
    wait_for(p, "return document.querySelector(\"button[aria-label='Trocar imagem de fundo']\") !== null;");
    click_on(p, "button[aria-label='Trocar imagem de fundo']");
    auto dialog = std::filesystem::temp_directory_path() / "screen_bench" / "caixa-de-arquivos.png";
    std::filesystem::create_directories(dialog.parent_path());
    if (auto answered = answer_file_dialog(p, picture, dialog); !answered)
        fail(answered.error(), &p);
    // The button shows the copy the program keeps once it is saved; the slide on screen follows.
    wait_for(p, "const img = document.querySelector(\"button[aria-label='Trocar imagem de fundo'] img\");\n"
                "return img !== null && !img.src.includes('bg-song-body');");
    wait_for(p, test::INVOKE
            + "const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && !(s.value.background ?? '').includes('bg-song-body');");
    click_on(p, "[data-tab=songs]");
    wait_for(p, "return window.__orvalenTest.state().activeTab === 'songs';");
}

// The gallery tab (the console asks first whether to stop what is projected:
// the operator says yes) and the slideshow of the pictures' tag, started;
// returns once one of them fills the projector.
void start_slideshow(ProgramDriver& p, ScreenSampler& sampler)
{
    click_on(p, "[data-tab=gallery]");
    const std::string stop = button_named("[role=dialog]", "Parar e Trocar");
    wait_for(p, "return window.__orvalenTest.state().activeTab === 'gallery' || " + stop + " !== undefined;");
    if (must(p.eval("main", "return " + stop + " !== undefined;"), p, "pergunta da troca de aba") == true)
        click_element(p, stop);
    wait_for(p, "return window.__orvalenTest.state().activeTab === 'gallery' && document.querySelector('[data-testid=filter-chips]') !== null;");
    click_on(p, "[data-testid=filter-chips] button[aria-label=" + json(GALLERY_TAG + ", " + std::to_string(GALLERY_COLOURS.size()) + " imagens").dump() + "]");
    const std::string start = button_named("[data-testid=slideshow-panel]", "Iniciar apresentação");
    wait_for(p, "const b = " + start + "; return b !== undefined && !b.disabled;");
    click_element(p, start);
    auto deadline = SampleClock::now() + 30s;
    for (;;) {
        auto now = sampler.latest();
        if (now && share_of(*now, is_gallery_colour) > 0.8 && sampler.wait_quiet(700ms, 10s))
            return;
        if (SampleClock::now() > deadline)
            fail("a apresentação da galeria não apareceu no projetor", &p);
        std::this_thread::sleep_for(50ms);
    }
}

// The clock projected (one slide a second) for `seconds`: the memory of every
// process each `every`, and the growth after the first minute.
void clock_soak(ProgramDriver& p, int seconds, int every)
{
    click_element(p, "document.querySelector('[data-tab=clock]')");
    click_element(p, "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Projetar')");
    if (auto on = p.wait_until("main", "return window.__orvalenTest.state().isProjectingClock === true;"); !on)
        fail(on.error(), &p);
    std::printf("Relógio projetado por %d s (um slide por segundo): Pss total por tempo\n", seconds);
    auto started = std::chrono::steady_clock::now();
    long after_first_minute = -1;
    std::map<pid_t, long> first_minute_anon;
    for (int at = 0; at <= seconds; at += every) {
        std::this_thread::sleep_until(started + std::chrono::seconds(at));
        bench::Memory m = bench::memory_of(p.pid());
        bool first_minute = at >= 60 && after_first_minute < 0;
        if (first_minute)
            after_first_minute = m.pss_kb;
        std::printf("  %5d s: Pss total %ld MiB, VmRSS total %ld MiB", at, m.pss_kb / 1024, m.rss_kb / 1024);
        if (after_first_minute >= 0)
            std::printf(" (Pss %+ld KiB desde o primeiro minuto)", m.pss_kb - after_first_minute);
        std::printf("\n");
        // Private heap of each process: what a leak grows, whatever other programs share.
        for (const auto& proc : bench::process_tree(p.pid())) {
            long anon = bench::status_kb(proc.pid, "RssAnon");
            if (first_minute)
                first_minute_anon[proc.pid] = anon;
            std::printf("    %s (%d): RssAnon %ld KiB", proc.name.c_str(), static_cast<int>(proc.pid), anon);
            if (first_minute_anon.contains(proc.pid))
                std::printf(" (%+ld KiB desde o primeiro minuto)", anon - first_minute_anon[proc.pid]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
}

}

int main(int argc, char** argv)
{
    // --clock-soak SECONDS: only the clock's memory over time (no timing of slides).
    int soak = 0;
    bool each = false;
    std::string style;
    std::string console_style;
    std::string only;
    int hold = 0;
    for (;;) {
        if (argc > 1 && std::string(argv[1]) == "--each") {
            each = true;
            ++argv;
            --argc;
        } else if (argc > 2 && std::string(argv[1]) == "--hold") {
            hold = std::max(0, std::atoi(argv[2]));
            argv += 2;
            argc -= 2;
        } else if (argc > 2 && std::string(argv[1]) == "--only") {
            only = argv[2];
            argv += 2;
            argc -= 2;
        } else if (argc > 2 && (std::string(argv[1]) == "--style" || std::string(argv[1]) == "--console-style")) {
            (std::string(argv[1]) == "--style" ? style : console_style) = argv[2];
            argv += 2;
            argc -= 2;
        } else {
            break;
        }
    }
    if (argc > 2 && std::string(argv[1]) == "--clock-soak") {
        soak = std::max(60, std::atoi(argv[2]));
        argv += 2;
        argc -= 2;
    }
    const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    if (!std::getenv("DISPLAY"))
        fail("sem DISPLAY: rode sob tests/e2e/with-display");
    auto projector = x_monitor(1);
    if (!projector)
        fail("o servidor X não tem o segundo monitor: " + projector.error());

    // A song with a slide on the song background and the rest on the body
    // background, its text in a colour no background has.
    const int slides = 6;
    std::vector<std::pair<std::string, json>> script {
        { "add_song", json { { "title", SONG_TITLE }, { "content", song_content(slides) }, { "collectionName", "Testes" } } },
        { "save_setting", json { { "key", "songLyricsColor" }, { "value", TEXT_COLOR } } },
        { "save_setting", json { { "key", "songTitleColor" }, { "value", TEXT_COLOR } } },
        { "save_setting", json { { "key", "bibleLyricsColor" }, { "value", TEXT_COLOR } } },
        { "save_setting", json { { "key", "bibleTitleColor" }, { "value", TEXT_COLOR } } },
    };
    // The gallery's tag of pictures with its slideshow on the shortest offered
    // duration and the fade; the lyrics picture stays in the home until chosen.
    const json slideshow { { "order", json::array() }, { "intervalSec", 3 }, { "transition", "fade" }, { "durations", json::object() } };
    script.push_back({ "create_gallery_tag", json { { "name", GALLERY_TAG } } });
    script.push_back({ "save_setting", json { { "key", "slideshow_tag_1" }, { "value", slideshow.dump() } } });
    auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, [&](const std::filesystem::path& home) {
        write_picture(home / "fotos" / "fundo-louvor.png", LYRICS_PICTURE);
        json paths = json::array();
        for (size_t i = 0; i < GALLERY_COLOURS.size(); ++i) {
            auto file = home / "fotos" / ("galeria-" + std::to_string(i + 1) + ".png");
            write_picture(file, "xc:" + GALLERY_COLOURS[i]);
            paths.push_back(file.string());
        }
        auto commands = script;
        commands.push_back({ "import_images", json { { "paths", paths }, { "tagIds", { 1 } } } });
        return test::run_runner_script(ORVALEN_CMD, home, commands);
    });
    if (!launched)
        fail(launched.error());
    ProgramDriver& p = **launched;
    if (auto page = p.wait_for_page("main"); !page)
        fail(page.error(), &p);
    if (auto ready = p.wait_until("main", "return !!window.__orvalenTest && document.querySelector('[data-tab=songs]') !== null;"); !ready)
        fail(ready.error(), &p);

    if (soak > 0) {
        clock_soak(p, soak, 30);
        return 0;
    }

    json monitors = must(p.eval("main", test::INVOKE + "return await invoke('get_monitors', {});"), p, "get_monitors");
    std::string second;
    for (const auto& m : monitors["value"]) {
        if (m["position_x"] == projector->x)
            second = m["name"];
    }
    if (second.empty())
        fail("o programa não vê o segundo monitor: " + monitors.dump(), &p);
    must(p.eval("main", "window.__orvalenTest.selectMonitor(" + json(second).dump() + "); return true;"), p, "escolher o monitor");
    std::this_thread::sleep_for(1s); // the prewarmed window follows the choice on its own time
    json title = must(p.eval("main", "return await window.__orvalenTest.selectFirstSong(" + json(SONG_TITLE).dump() + ");"), p, "escolher a música");
    if (title != SONG_TITLE)
        fail("a música não foi encontrada: " + title.dump(), &p);
    if (must(p.eval("main", "return await window.__orvalenTest.startProjection();"), p, "projetar") != true)
        fail("a projeção não começou", &p);

    auto add_style = [&](const char* page, const std::string& css) {
        if (!css.empty())
            must(p.eval(page, "const s = document.createElement('style'); s.textContent = " + json(css).dump()
                                  + "; document.head.appendChild(s); return true;"),
                p, "estilo extra");
    };
    add_style("projection", style);

    auto sampler = ScreenSampler::start({ .region = *projector, .step = 4 });
    if (!sampler)
        fail(sampler.error(), &p);
    Recorder recorder(**sampler, p, each);
    Keyboard keyboard;
    auto main_id = p.main_window_id();
    if (!main_id)
        fail(main_id.error(), &p);
    auto focus = [&] {
        if (auto activated = test::run_command("xdotool windowactivate --sync " + *main_id + " 2>&1"); activated.status != 0)
            fail("xdotool falhou: " + activated.out, &p);
    };
    focus();
    (*sampler)->wait_quiet(1000ms, 15s);

    // Arrow keys in the console: forward through the song and back again. The
    // step between the first slide and the second changes the background.
    std::map<std::string, Kind> kinds;
    int index = 0;
    auto wanted = [&](const char* kind) { return only.empty() || only == kind; };
    // `count` steps from slide `index`, to the end of the song and back.
    auto arrows = [&](const std::string& same, const std::string& changed, int count) {
        int direction = 1;
        for (int step = 0; step < count; ++step) {
            if (index + direction < 0 || index + direction >= slides)
                direction = -direction;
            int target = index + direction;
            bool background_changes = (index == 0) != (target == 0);
            std::string label = "slide " + std::to_string(index + 1) + " → " + std::to_string(target + 1);
            recorder.measure(kinds[background_changes ? changed : same], label,
                [&] { keyboard.press(direction > 0 ? XK_Right : XK_Left); });
            index = target;
        }
    };
    if (wanted("arrow"))
        arrows("seta, mesmo fundo", "seta, outro fundo", steps * 2);

    // A click on a slide card (the card tells a single click from a double one).
    const std::string card = "clique no cartão do slide";
    for (int step = 0; wanted("card") && step < steps; ++step) {
        int target = (index + 2) % slides;
        if (target == 0)
            target = 2;
        std::string card_element = "document.querySelector(" + json("[data-slide-card='" + std::to_string(target) + "']").dump() + ")";
        if (auto ready = p.wait_clickable(card_element); !ready)
            fail(ready.error(), &p);
        json point = must(p.eval("main", "const r = " + card_element + ".getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };"),
            p, "posição do cartão");
        keyboard.move_to(*main_id, static_cast<int>(point["x"].get<double>()), static_cast<int>(point["y"].get<double>()));
        recorder.measure(kinds[card], "cartão " + std::to_string(target + 1), [&] { keyboard.click(); });
        index = target;
    }

    // "Próximo" on a paired phone: WebSocket → console → projector.
    auto [port, code] = switch_on_remote(p);
    test::PhoneClient phone(port);
    auto welcome = phone.hello({ { "code", code } });
    if (!welcome || (*welcome)["t"] != "welcome")
        fail("o celular não pareou: " + (welcome ? welcome->dump() : std::string("sem resposta")), &p);
    (*sampler)->wait_quiet(1000ms, 15s);
    const std::string phone_next = "celular, Próximo";
    int seq = 0;
    json state = must(p.eval("main", "return window.__orvalenTest.state();"), p, "estado");
    index = state["activeSlideIndex"].get<int>();
    for (int step = 0; wanted("phone") && step < steps; ++step) {
        if (index + 1 >= slides) {
            // Back to the second slide with the arrow keys, unmeasured.
            focus();
            while (index > 1) {
                keyboard.press(XK_Left);
                --index;
                std::this_thread::sleep_for(150ms);
            }
            (*sampler)->wait_quiet(700ms, 10s);
        }
        ++seq;
        json frame { { "t", "cmd" }, { "id", seq }, { "seq", seq }, { "cmd", "next" }, { "args", { { "expectedIndex", index } } } };
        recorder.measure(kinds[phone_next], "celular " + std::to_string(index + 1) + " → " + std::to_string(index + 2),
            [&] { phone.send_json(frame); });
        ++index;
        // A read that times out ends the client's connection: read up to this command's reply.
        for (;;) {
            auto reply = phone.receive(5s);
            if (!reply)
                fail("o celular não recebeu a resposta do passo " + std::to_string(seq), &p);
            if ((*reply)["t"] == "reply" && (*reply)["id"] == seq) {
                if ((*reply)["status"] != "ok")
                    fail("o passo do celular falhou: " + reply->dump(), &p);
                break;
            }
        }
    }

    // The operator's picture as the lyrics background: the title slide keeps the
    // song background, so the steps to and from it change between that and the picture.
    if (wanted("picture")) {
        choose_lyrics_picture(p, p.home() / "fotos" / "fundo-louvor.png");
        focus();
        (*sampler)->wait_quiet(1000ms, 15s);
        index = must(p.eval("main", "return window.__orvalenTest.state();"), p, "estado")["activeSlideIndex"].get<int>();
        arrows("seta, fundo com imagem", "seta, entre fundo e imagem", steps * 2);
    }

    // A Bible passage put on screen by the phone, then stepped verse by verse
    // with the arrow keys on the console's Bible tab.
    ++seq;
    phone.send_json({ { "t", "cmd" }, { "id", seq }, { "seq", seq }, { "cmd", "projectBible" },
        { "args", { { "book", "Gênesis" }, { "chapter", 1 }, { "verses", json::array({ 1 }) } } } });
    bool bible = false;
    for (;;) {
        auto reply = phone.receive(10s);
        if (!reply)
            fail("o celular não recebeu a resposta da passagem bíblica", &p);
        if ((*reply)["t"] == "reply" && (*reply)["id"] == seq) {
            bible = (*reply)["status"] == "ok";
            if (!bible)
                std::fprintf(stderr, "screen_bench: passagem bíblica recusada, sem medida da Bíblia: %s\n", reply->dump().c_str());
            break;
        }
    }
    if (bible && wanted("bible")) {
        if (auto clicked = p.click("[data-tab=bible]"); !clicked)
            fail(clicked.error(), &p);
        focus();
        add_style("main", console_style);
        (*sampler)->wait_quiet(1000ms, 15s);
        const std::string verse = "seta, versículo da Bíblia";
        for (int step = 0; step < steps; ++step) {
            recorder.measure(kinds[verse], "versículo " + std::to_string(step + 1) + " → " + std::to_string(step + 2),
                [&] { keyboard.press(XK_Right); });
        }
    }

    // Taken with a slide on screen, before the gallery's pictures add theirs.
    bench::Memory memory = bench::memory_of(p.pid());

    // A slideshow of the gallery's pictures with the fade: each change the
    // slideshow's timer makes, then the operator's own steps with it paused.
    if (wanted("gallery")) {
        start_slideshow(p, **sampler);
        Kind& fades = kinds["galeria, esmaecimento"];
        fades.judged = Judged::Fade;
        fades.from = TimedFrom::FirstPixel;
        for (int step = 0; step < steps; ++step)
            recorder.watch(fades, "esmaecimento " + std::to_string(step + 1), 10s);
        click_on(p, "[data-testid=slideshow-panel] button[aria-label=Pausar]");
        wait_for(p, "return document.querySelector('[data-testid=slideshow-panel] button[aria-label=Retomar]') !== null;");
        focus();
        Kind& stepped = kinds["seta, galeria"];
        stepped.judged = Judged::Fade;
        for (int step = 0; step < steps; ++step)
            recorder.measure(stepped, "galeria, passo " + std::to_string(step + 1), [&] { keyboard.press(XK_Right); });
    }

    if (each) {
        // What the operator's screen shows at the end, to see what the console repaints.
        if (auto console = x_monitor(0)) {
            if (auto shot = ScreenSampler::start({ .region = *console, .step = 1, .poll = 0ms }); shot && (*shot)->latest()) {
                auto file = std::filesystem::temp_directory_path() / "screen_bench" / "console.ppm";
                std::filesystem::create_directories(file.parent_path());
                (void)save_ppm(*(*shot)->latest(), file);
                std::fprintf(stderr, "console: %s\n", file.c_str());
            }
        }
    }

    std::string painting = p.output().find("pintura pela GPU") != std::string::npos ? "pela GPU" : "em software";

    std::printf("Projetor %dx%d (segundo monitor), pintura %s; tempos desde a entrada\n", projector->width, projector->height,
        painting.c_str());
    int faulty = 0;
    for (const auto& [name, kind] : kinds) {
        Figures first = figures(kind.first);
        Figures last = figures(kind.last);
        Figures frames = figures(kind.frames);
        std::vector<double> commits;
        std::copy_if(kind.commit.begin(), kind.commit.end(), std::back_inserter(commits), [](double v) { return v >= 0; });
        Figures commit = figures(commits);
        if (kind.from == TimedFrom::FirstPixel) {
            std::printf("%-28s n=%-3zu duração do primeiro ao último pixel p50 %6.1f p95 %6.1f max %6.1f ms | quadros p50 %.0f max %.0f | "
                        "quadros ruins %d\n",
                name.c_str(), kind.last.size(), last.p50, last.p95, last.max, frames.p50, frames.max, kind.faulty_frames);
        } else {
            std::printf("%-28s n=%-3zu primeiro pixel p50 %6.1f p95 %6.1f max %6.1f ms | último p50 %6.1f p95 %6.1f max %6.1f ms | "
                        "quadros p50 %.0f max %.0f | quadros ruins %d\n"
                        "%-28s       commit na página da projeção p50 %6.1f p95 %6.1f max %6.1f ms\n",
                name.c_str(), kind.first.size(), first.p50, first.p95, first.max, last.p50, last.p95, last.max, frames.p50, frames.max,
                kind.faulty_frames, "", commit.p50, commit.p95, commit.max);
        }
        faulty += kind.faulty_frames;
        for (const auto& f : kind.faults)
            std::printf("    %s\n", f.c_str());
    }
    std::printf("quadros com fundo preto, sem o texto ou, num esmaecimento, sem nenhuma das duas imagens: %d (meta 0; a primeira meta de tempo é p95 ≤ 50 ms em 1920 × 1080)\n", faulty);
    std::printf("memória com as duas janelas e a música na tela: Pss total %ld MiB, VmRSS total %ld MiB, privada total %ld MiB\n%s",
        memory.pss_kb / 1024, memory.rss_kb / 1024, memory.private_kb / 1024, memory.parts.c_str());
    if (hold > 0) {
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(hold));
    }
    return 0;
}
