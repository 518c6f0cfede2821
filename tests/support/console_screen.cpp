/*
 * Runs command-line tools to see and drive what the X server shows, and a ProgramDriver for what
 * the page itself can tell. A capture becomes raw RGB bytes in a Picture, which the counting and
 * box functions scan pixel by pixel. PlacementWatch leaves xev writing to a log and parses it only
 * when asked, so it has to start before the window of interest is created. In the fixture,
 * launch() must succeed first, because the other methods use the program without checking it. Free
 * functions hand failures back as results, while most fixture waits record them in the running
 * test.
 */
#include "support/console_screen.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include <unistd.h>

namespace test::screen {

Result<Picture> capture_second_monitor(const std::filesystem::path& file)
{
    // The folder must exist before import writes into it.
    std::filesystem::create_directories(file.parent_path());
    // An X geometry: with the constants of the header it reads "1280x720+1920+0", the region that
    // starts right of a 1920 pixel wide first monitor.
    std::string crop = std::to_string(SECOND_W) + "x" + std::to_string(SECOND_H) + "+" + std::to_string(SECOND_X) + "+0";
    // Written and read under a name of this process's own, then moved into
    // place: a copy of the same test running side by side shares the folder.
    auto own = file;
    // The suffix goes after the whole name, so "a.png" gives "a.png.part-123.png" for process 123.
    // Ending in .png again keeps ImageMagick writing a PNG, since it picks the format by
    // extension.
    own += ".part-" + std::to_string(getpid()) + ".png";
    // +repage drops the crop's offset, so that the saved image starts at (0,0) instead of
    // remembering its place on the root window.
    auto shot = run_command("import -window root -crop " + crop + " +repage '" + own.string() + "' 2>&1");
    if (shot.status != 0)
        return make_error("import falhou: " + shot.out);
    // Errors are not merged into the output here as they are above: the output is the pixel data,
    // and a warning mixed in would shift every byte after it.
    auto raw = run_command("convert '" + own.string() + "' -depth 8 rgb:-");
    std::error_code ignored;
    // The move comes after the read and before the check, so the picture is kept for inspection
    // even when its bytes turn out to be wrong.
    std::filesystem::rename(own, file, ignored);
    // Three bytes per pixel with no header, 1280 × 720 × 3 = 2764800 bytes. Picture::at() has no
    // bounds check and relies on this exact size.
    if (raw.status != 0 || raw.out.size() != static_cast<size_t>(SECOND_W) * SECOND_H * 3)
        return make_error("leitura da captura falhou: " + std::to_string(raw.out.size()) + " bytes");
    return Picture { SECOND_W, SECOND_H, std::move(raw.out) };
}

Count count_rows(const Picture& picture, int top, int bottom, PixelTest test)
{
    Count count;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The rows are half open: with top 100 and bottom 200, a match in row 199 counts as
            // inside and one in row 200 as outside.
            if (!picture.matches(x, y, test))
                continue;
            (y >= top && y < bottom ? count.inside : count.outside)++;
        }
    }
    return count;
}

std::string Box::text() const
{
    return "(" + std::to_string(left) + "," + std::to_string(top) + ")–(" + std::to_string(right) + "," + std::to_string(bottom) + ")";
}

namespace {

// Grows a box around the pixels for which `hit` holds. bounds_of() and difference() differ only in
// the test they pass.
Box bounds_where(int width, int height, const std::function<bool(int, int)>& hit)
{
    // Starts inside out, left and top at the far edge and right and bottom at 0, so the first hit
    // sets all four sides. Without a hit the box stays that way and Box::empty() is true.
    Box box { width, height, 0, 0 };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!hit(x, y))
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            // The right and bottom sides are exclusive, hence the + 1: a single hit at (5,7) gives
            // (5,7)–(6,8), one pixel wide and high.
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

}

Box bounds_of(const Picture& picture, PixelTest test)
{
    return bounds_where(picture.width, picture.height, [&](int x, int y) { return picture.matches(x, y, test); });
}

Box difference(const Picture& a, const Picture& b)
{
    // The scan takes its size from `a` alone, so a smaller `b` would be read past its end. A pixel
    // differs when at least one of its three bytes does; there is no tolerance.
    return bounds_where(a.width, a.height, [&](int x, int y) { return !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y)); });
}

PlacementWatch::~PlacementWatch()
{
    // kill() with 0 or a negative pid signals whole process groups, so only a real pid may reach
    // it.
    if (m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

Result<std::unique_ptr<PlacementWatch>> PlacementWatch::start(const std::filesystem::path& log)
{
    std::filesystem::create_directories(log.parent_path());
    // The shell puts xev in the background and prints its pid, so the command returns at once. The
    // status belongs to the echo; that xev really listens is proved by the probes below.
    auto started = run_command("xev -root -event substructure -event property > '" + log.string() + "' 2>&1 & echo $!");
    int pid = 0;
    std::istringstream(started.out) >> pid;
    if (started.status != 0 || pid <= 0)
        return make_error("xev não iniciou: " + started.out);
    // Owned from here on, so the destructor stops xev also when the probes run out.
    std::unique_ptr<PlacementWatch> watch(new PlacementWatch(log, pid));
    // A property set on the root window comes back as a notice once xev listens.
    for (int attempt = 0; attempt < 100; ++attempt) {
        (void)run_command("xprop -root -f _ORVALEN_TEST_PROBE 8s -set _ORVALEN_TEST_PROBE " + std::to_string(attempt));
        // The whole log is read again each round. The rounds sleep 50 ms, about five seconds in
        // all, before giving up.
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("PropertyNotify") != std::string::npos)
            return watch;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return make_error("xev não recebe avisos do servidor X");
}

// Replays the log from its start, following the client window and, once it is reparented, the
// frame around it. A line is returned for each notice that leaves the followed window mapped with
// its left edge before `min_x`.
Result<std::vector<std::string>> PlacementWatch::shown_left_of(const std::string& id, int min_x) const
{
    std::ifstream in(m_log);
    if (!in)
        return make_error("registro do xev ausente: " + m_log.string());
    std::ostringstream hex;
    // xdotool prints ids in decimal and xev in lower case hex, so 41943043 has to become
    // "0x2800003" before the two can be compared as text.
    hex << "0x" << std::hex << std::stoul(id);
    const std::string client = hex.str();

    // xev writes one notice per paragraph.
    std::vector<std::string> notices;
    std::string line, notice;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!notice.empty())
                notices.push_back(std::exchange(notice, {}));
        } else {
            // The lines of a notice are joined with spaces, so one pattern can match across what
            // xev had split.
            notice += line + " ";
        }
    }
    // The log may end without a blank line after its last notice, which would otherwise be lost.
    if (!notice.empty())
        notices.push_back(notice);

    // Captures the kind, the window the notice was reported on, which is the root here, and the
    // window it is about.
    const std::regex event_re(R"(^(\w+) event,.* event (0x[0-9a-f]+), window (0x[0-9a-f]+))");
    const std::regex parent_re(R"(parent (0x[0-9a-f]+))");
    const std::regex corner_re(R"(\((-?\d+),(-?\d+)\))");
    struct Place {
        int x { 0 };
        bool mapped { false };
    };
    std::map<std::string, Place> tops; // the root's children
    std::string outer = client; // the root child that holds the client
    std::vector<std::string> found;
    for (const auto& text : notices) {
        std::smatch m;
        std::string kind, window;
        if (text.starts_with("CreateNotify")) {
            std::smatch c;
            // A CreateNotify names a parent where the others name an event window, so it needs its
            // own pattern. Every new window is kept, because which of them is the frame is known
            // only when a later ReparentNotify says so.
            static const std::regex create_re(R"(parent 0x[0-9a-f]+, window (0x[0-9a-f]+), \((-?\d+),(-?\d+)\))");
            if (std::regex_search(text, c, create_re))
                tops[c[1]] = Place { std::stoi(c[2]), false };
            continue;
        }
        if (!std::regex_search(text, m, event_re))
            continue;
        kind = m[1];
        const std::string root = m[2];
        window = m[3];
        std::smatch corner;
        bool has_corner = std::regex_search(text, corner, corner_re);
        if (kind == "ReparentNotify" && window == client) {
            std::smatch parent;
            // A new parent other than the root is the frame to follow from now on. A return to the
            // root makes the client its own outermost window again, and the corner in the notice
            // is then its place on the screen.
            if (std::regex_search(text, parent, parent_re))
                outer = parent[1] == root ? client : std::string(parent[1]);
            if (outer == client && has_corner)
                tops[client].x = std::stoi(corner[1]);
            continue;
        }
        // Once framed, the client's own notices are skipped: its coordinates are then relative to
        // the frame, and a small x there would look like the wrong monitor.
        if (window != outer)
            continue;
        Place& place = tops[window];
        if (kind == "ConfigureNotify" && has_corner)
            place.x = std::stoi(corner[1]);
        else if (kind == "MapNotify")
            place.mapped = true;
        else if (kind == "UnmapNotify")
            place.mapped = false;
        else
            continue;
        // With `min_x` 1920, a window created at 0, moved to 1920 and then mapped reports nothing.
        // Mapped first and moved afterwards, it reports the MapNotify at x=0 and not the move.
        if (place.mapped && place.x < min_x)
            found.push_back(kind + " em x=" + std::to_string(place.x) + ": " + text);
    }
    return found;
}

VoidResult write_solid_png(const std::filesystem::path& file, const std::string& colour)
{
    std::filesystem::create_directories(file.parent_path());
    // PNG24 forces plain RGB; left to itself, ImageMagick may store a single colour as a palette
    // or grey image.
    auto made = run_command("convert -size " + std::to_string(SECOND_W) + "x" + std::to_string(SECOND_H) + " 'xc:" + colour
        + "' 'PNG24:" + file.string() + "' 2>&1");
    if (made.status != 0)
        return make_error("convert falhou: " + made.out);
    return {};
}

Result<std::string> window_named(const std::string& pattern)
{
    return find_window("--name '" + pattern + "'", "janela não encontrada pelo nome: " + pattern);
}

// Finds the dialog as a visible window of the program's process whose title is not one of the
// program's own two. It looks up to 100 times, 100 ms apart.
VoidResult answer_file_dialog(const ProgramDriver& program, const std::filesystem::path& file, const std::filesystem::path& screenshot,
    std::string* title)
{
    using namespace std::chrono_literals;
    std::string dialog;
    for (int attempt = 0; attempt < 100 && dialog.empty(); ++attempt) {
        auto found = run_command("xdotool search --onlyvisible --pid " + std::to_string(program.pid()));
        std::istringstream ids(found.out);
        for (std::string id; std::getline(ids, id);) {
            auto name = run_command("xdotool getwindowname " + id);
            // xdotool ends the name with a newline, so the compared titles carry one too; it is
            // cut off before `title` receives it.
            if (name.out != "Orvalen\n" && name.out != "Orvalen — Projeção\n") {
                dialog = id;
                if (title)
                    *title = name.out.substr(0, name.out.find('\n'));
            }
        }
        if (dialog.empty())
            std::this_thread::sleep_for(100ms);
    }
    if (dialog.empty())
        return make_error("a caixa de seleção de arquivos não apareceu");
    // One xdotool run keeps the steps in order: activate the dialog, open its location field with
    // ctrl+l, give the field 0.3 s to appear, then type the path.
    auto typed = run_command("xdotool windowactivate --sync " + dialog + " key --clearmodifiers ctrl+l sleep 0.3 type --delay 20 '"
        + file.string() + "' 2>&1");
    if (typed.status != 0)
        return make_error("xdotool falhou: " + typed.out);
    // Lets the dialog draw the typed path before the screenshot, which has to come before Return
    // closes it.
    std::this_thread::sleep_for(300ms);
    (void)program.screenshot(screenshot);
    auto entered = run_command("xdotool key --clearmodifiers Return 2>&1");
    if (entered.status != 0)
        return make_error("xdotool falhou: " + entered.out);
    return {};
}

std::string button_named(const std::string& scope, const std::string& text)
{
    // dump() turns both texts into quoted JS strings, so quotes inside them do no harm. `scope`
    // has to be a single selector: in "a, b" the added " button" would apply to b only. Without a
    // match the expression is undefined.
    return "[...document.querySelectorAll(" + json(scope + " button").dump() + ")].find((b) => b.textContent.trim() === " + json(text).dump() + ")";
}

// The assertions leave only this function, so a caller has to check for a fatal failure before it
// goes on. The test hook is awaited after the page because state() and choose_monitor() call it.
void ConsoleScreenTest::launch(const std::filesystem::path& program_path, const std::filesystem::path& artifacts_dir,
    const ProgramDriver::Prepare& prepare)
{
    artifacts = artifacts_dir;
    if (!std::getenv("DISPLAY"))
        FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
    auto launched = ProgramDriver::launch(program_path, prepare);
    ASSERT_TRUE(launched) << launched.error();
    program = std::move(*launched);
    auto page = program->wait_for_page("main");
    ASSERT_TRUE(page) << page.error() << "\n" << program->output();
    auto hook = program->wait_until("main", "return typeof window.__orvalenTest === 'object';");
    ASSERT_TRUE(hook) << hook.error() << "\n" << program->output();
}

// A failing script is recorded as a test failure and reads as null, so the caller carries on and
// has to cope with a null value.
json ConsoleScreenTest::eval(const std::string& script)
{
    auto value = program->eval("main", INVOKE + script);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : json();
}

bool ConsoleScreenTest::wait_for(const std::string& script, std::chrono::seconds deadline)
{
    auto done = program->wait_until("main", INVOKE + script, deadline);
    EXPECT_TRUE(done) << done.error() << "\n" << program->output();
    return static_cast<bool>(done);
}

void ConsoleScreenTest::pause_ms(int milliseconds)
{
    (void)program->wait_until("main", "await new Promise((r) => setTimeout(r, " + std::to_string(milliseconds) + ")); return true;");
}

void ConsoleScreenTest::wait_for_console()
{
    auto frame = program->wait_until("main", "return document.querySelector('[data-testid=monitor-select]') !== null;");
    ASSERT_TRUE(frame) << frame.error() << "\n" << program->output();
}

void ConsoleScreenTest::wait_for_quiet_page()
{
    // Each round times 20 timers of 25 ms, at least half a second, and passes when none was 100 ms
    // late or more. A timer that takes 140 ms is 115 ms late, so that round fails.
    auto quiet = program->wait_until("main",
        "let worst = 0;\n"
        "for (let i = 0; i < 20; i++) {\n"
        "  const t = performance.now();\n"
        "  await new Promise((r) => setTimeout(r, 25));\n"
        "  worst = Math.max(worst, performance.now() - t - 25);\n"
        "}\n"
        "return worst < 100;");
    ASSERT_TRUE(quiet) << quiet.error() << "\n" << program->output();
}

json ConsoleScreenTest::second_monitor()
{
    json monitors = eval("return await invoke('get_monitors', {});");
    EXPECT_EQ(monitors["ok"], true) << monitors.dump();
    // A failed eval() gives null, on which "ok" is not true either, so the size of a missing list
    // is not asked for.
    if (monitors["ok"] != true || monitors["value"].size() < 2) {
        ADD_FAILURE() << "o servidor X mostra só um monitor: " << monitors.dump();
        return json();
    }
    json second = monitors["value"][1];
    EXPECT_EQ(second["position_x"], SECOND_X) << second.dump();
    EXPECT_EQ(second["width"], SECOND_W) << second.dump();
    return second;
}

void ConsoleScreenTest::choose_monitor(const std::string& name, const std::string& select)
{
    const std::string find = "const s = document.querySelector(" + json(select).dump() + ");\n";
    // The options may arrive after the select does. Assigning a value that no option has would
    // leave the select with nothing chosen.
    auto listed = program->wait_until("main", find + "return s !== null && [...s.options].some((o) => o.value === " + json(name).dump() + ");");
    ASSERT_TRUE(listed) << listed.error() << "\n" << program->output();
    // Setting a value from script fires no event, so the change event is sent by hand; it bubbles
    // to reach handlers on parent elements too.
    eval(find +
         "s.value = " + json(name).dump() + ";\n"
         "s.dispatchEvent(new Event('change', { bubbles: true }));\n"
         "return true;");
    auto chosen = program->wait_until("main", "return window.__orvalenTest.state().selectedMonitor === " + json(name).dump() + ";");
    ASSERT_TRUE(chosen) << chosen.error() << "\n" << program->output();
}

Result<std::string> ConsoleScreenTest::main_window()
{
    // The id is looked up once and kept. A failed lookup returns before the assignment, so the
    // next call tries again.
    if (m_main_id.empty())
        m_main_id = TRY(program->main_window_id());
    return m_main_id;
}

VoidResult ConsoleScreenTest::click(const std::string& element)
{
    return program->click_element(element);
}

VoidResult ConsoleScreenTest::keys(const std::string& args)
{
    auto id = TRY(main_window());
    // --sync waits until the window is active, so the keys do not go to whichever window had the
    // focus before.
    auto pressed = run_command("xdotool windowactivate --sync " + id + " " + args + " 2>&1");
    if (pressed.status != 0)
        return make_error("xdotool falhou: " + pressed.out);
    return {};
}

Result<Picture> ConsoleScreenTest::capture_until(const std::filesystem::path& file, const std::function<bool(const Picture&)>& done)
{
    // Up to 60 captures with 100 ms pauses between them. Each overwrites `file`, so after a
    // timeout it holds the last picture seen; a capture that fails ends the wait at once.
    for (int attempt = 0; attempt < 60; ++attempt) {
        auto picture = capture_second_monitor(file);
        if (!picture)
            return picture;
        if (done(*picture))
            return picture;
        pause_ms(100);
    }
    return make_error("a tela do segundo monitor não chegou ao esperado; última captura em " + file.string());
}

// Null means that there is no such window or that the list could not be read; neither fails the
// test here.
json ConsoleScreenTest::projection_window()
{
    auto windows = program->windows();
    if (windows) {
        for (const auto& w : *windows) {
            if (w["label"] == "projection")
                return w;
        }
    }
    return json();
}

}
