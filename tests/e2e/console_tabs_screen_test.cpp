// The real program (test build) under a private X server with two monitors: the
// Bible tab projects a verse chosen with clicks on the second monitor, the clock
// projects there and its text changes each second, and a recording in the audio
// cache plays through the local-file scheme. Clicks and keys go through the X
// server; the test hook only reads state.
#include "support/console_screen.hpp"

#include "db/app_dir.hpp"
#include "db/sqlite.hpp"
#include "library/audio_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

using json = nlohmann::ordered_json;
using namespace test::screen;

// The stored default Bible areas: reference 0–15 %, verse 15–100 % of the height.
constexpr int CONTENT_TOP = SECOND_H * 15 / 100;

// Fixture for tests that drive the console by clicks and keys, then compare the page's state, the
// projected slide and pixels captured from the second monitor. A test calls start() before any
// other helper, since that seeds the home folder and launches the program; a test that projects
// then calls use_second_monitor(), because projection_on_second_monitor() checks where the window
// ended up.
struct ConsoleTabsScreenTest : ConsoleScreenTest {
    void start(const std::vector<std::pair<std::string, json>>& commands,
        const std::function<VoidResult(const std::filesystem::path& home)>& more = {})
    {
        // The callback seeds the home folder. The commands come first and a failure there returns
        // early, so `more` can rely on what they stored: cache_recording() updates the song row
        // that add_song creates.
        launch(ORVALEN_TEST_PROGRAM, ORVALEN_ARTIFACTS_DIR, [&](const std::filesystem::path& home) -> VoidResult {
            TRY_VOID(test::run_runner_script(ORVALEN_CMD, home, commands));
            return more ? more(home) : VoidResult {};
        });
        // A fatal assertion inside launch() leaves launch() alone, not its callers. Without this
        // check the waits below would run against a program that may not have started, and for the
        // same reason the tests repeat the check after start().
        if (HasFatalFailure())
            return;
        wait_for_console();
        // The default translation is parsed at start-up; keys typed while the
        // page is busy with it are lost on their way to the web view.
        wait_for_quiet_page();
    }

    // Picks the second monitor in the console; its name.
    std::string use_second_monitor()
    {
        // A missing second monitor gives an empty name rather than a failure here; the callers
        // assert that the name is not empty.
        json second = second_monitor();
        if (!second.is_object())
            return "";
        std::string name = second["name"];
        choose_monitor(name);
        return name;
    }

    // Waits for the page's own flag and for the window really being visible, as either may come
    // before the other, then compares the window's left edge with the second monitor's. A wrong
    // position is logged with the window's data and also returned, so the caller's ASSERT can end
    // the test.
    bool projection_on_second_monitor()
    {
        if (!wait_for("return window.__orvalenTest.state().isProjecting === true && "
                      "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === true;"))
            return false;
        json window = projection_window();
        EXPECT_EQ(window["x"], SECOND_X) << window.dump();
        return window["x"] == SECOND_X;
    }

    // Unwraps the command's ok/value pair. The value can be null while nothing is projected, so
    // wait for a slide before reading its fields.
    json current_slide()
    {
        json slide = eval("return await invoke('get_current_slide', {});");
        EXPECT_EQ(slide["ok"], true) << slide.dump();
        return slide["value"];
    }
};

TEST_F(ConsoleTabsScreenTest, TheBibleTabProjectsAVerseChosenWithClicksOnTheSecondMonitor)
{
    // Two distinct colours let the pixel counts below tell the verse (magenta) from the reference
    // (cyan) in a single capture.
    start({
        { "save_setting", json { { "key", "bibleLyricsColor" }, { "value", MAGENTA } } },
        { "save_setting", json { { "key", "bibleTitleColor" }, { "value", CYAN } } },
    });
    ASSERT_FALSE(HasFatalFailure());
    std::string monitor = use_second_monitor();
    ASSERT_FALSE(monitor.empty());

    ASSERT_TRUE(click_selector("[data-tab=bible]"));
    // The active tab can change before the book list is drawn, so this waits for a book button as
    // well; otherwise the next click could find no target.
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().activeTab === 'bible' && "
                         "document.querySelector('[data-testid=bible-panel] button span') !== null;"));
    ASSERT_TRUE(click("[...document.querySelectorAll('[data-testid=bible-panel] button')]"
                      ".find((b) => b.querySelector('span')?.textContent === 'João')"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=bible-heading]').textContent === 'João';"));
    ASSERT_TRUE(click(button_named("[data-testid=bible-chapters]", "3")));
    // Checks the chapter title together with the verse button, so a verse list left from another
    // chapter cannot satisfy the wait.
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().bibleTitle === 'João 3' && "
                         "document.querySelector(\"[data-testid=bible-verses] button[aria-label='Versículo 16']\") !== null;"));
    ASSERT_TRUE(click_selector("[data-testid=bible-verses] button[aria-label='Versículo 16']"));
    // Slide indexes count from zero, so verse 16 is index 15, the same index passed to
    // bibleBlock() below.
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().bibleSlideIndex === 15;"));

    // The verse as the loaded translation has it, whichever texts the build embedded.
    json verse = eval("const block = window.__orvalenTest.bibleBlock(15);\n"
                      "return block.split('\\n')[1].replace(/^16\\.\\s/, '').trim()"
                      ".replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\"/g, '&quot;').replace(/'/g, '&#39;');");
    // The script takes the block's second line, strips the leading "16. " and escapes it as HTML,
    // with the ampersand first so the entities added afterwards are not escaped twice. An empty
    // result must stop the test: the content check below would then accept a slide with a bare
    // line break and no verse.
    ASSERT_TRUE(verse.is_string() && !verse.get<std::string>().empty()) << verse.dump();

    ASSERT_TRUE(click_selector("[data-testid=start]"));
    ASSERT_TRUE(projection_on_second_monitor()) << program->output();
    // A visible window does not yet mean the slide is set, so the title is awaited before the
    // slide is read and compared.
    ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value !== null && s.value.title === 'João 3:16';"));
    json slide = current_slide();
    EXPECT_EQ(slide["title"], "João 3:16") << slide.dump();
    // The reference line becomes an empty first line of the slide.
    EXPECT_EQ(slide["content"], "<br />" + verse.get<std::string>()) << slide.dump();
    // Starting the projection must leave the selected verse where the click put it.
    EXPECT_EQ(state()["bibleSlideIndex"], 15);

    // The reference in its band at the top, the verse below it, nothing outside.
    auto shot = capture_until(artifacts / "bible-john-3-16.png", [](const Picture& p) {
        // Accepts a capture once both texts are clearly drawn in their bands. Without these
        // minimums, a blank or half-drawn picture would pass the checks for zero pixels outside.
        return count_rows(p, CONTENT_TOP, SECOND_H, is_magenta).inside > 500 && count_rows(p, 0, CONTENT_TOP, is_cyan).inside > 50;
    });
    ASSERT_TRUE(shot) << shot.error() << "\n" << program->output();
    EXPECT_EQ(count_rows(*shot, CONTENT_TOP, SECOND_H, is_magenta).outside, 0) << "versículo fora da área de conteúdo";
    EXPECT_EQ(count_rows(*shot, 0, CONTENT_TOP, is_cyan).outside, 0) << "referência fora da área de título";
    (void)program->screenshot(artifacts / "bible-both-monitors.png");
}

// The clock's text as projected: hours, minutes and seconds.
bool is_clock_text(const json& value)
{
    // Checks the shape and not the range: "12:34:56" matches and so would "99:99:99", while
    // "9:05:00" does not. The string test comes first because get<std::string>() throws on other
    // JSON types.
    static const std::regex CLOCK(R"(^\d\d:\d\d:\d\d$)");
    return value.is_string() && std::regex_match(value.get<std::string>(), CLOCK);
}

TEST_F(ConsoleTabsScreenTest, TheClockProjectsOnTheSecondMonitorAndOnlyItsTextChangesEachSecond)
{
    // Magenta digits on black let bounds_of() find the box around the time by colour alone.
    start({
        { "save_setting", json { { "key", "clockColor" }, { "value", MAGENTA } } },
        { "save_setting", json { { "key", "clockBgColor" }, { "value", "#000000" } } },
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(use_second_monitor().empty());

    ASSERT_TRUE(click_selector("[data-tab=clock]"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=clock-screen]') !== null;"));
    ASSERT_TRUE(click(button_named("[data-testid=clock-screen]", "Projetar")));
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().isProjectingClock === true;"));
    ASSERT_TRUE(projection_on_second_monitor()) << program->output();
    json first_slide = current_slide();
    EXPECT_TRUE(is_clock_text(first_slide["content"])) << first_slide.dump();

    // Waits for the first magenta pixels, so the comparison below does not begin with a clock that
    // has yet to be drawn.
    auto drawn = capture_until(artifacts / "clock-drawn.png", [](const Picture& p) { return !bounds_of(p, is_magenta).empty(); });
    ASSERT_TRUE(drawn) << drawn.error() << "\n" << program->output();

    // Two captures a second apart: the text changed, and every pixel that
    // differs lies within the digits of either capture (plus their soft edges).
    bool compared = false;
    // Another attempt is made just when the two captures are identical; a failed assertion ends
    // the test, and the first pair that differs ends the loop.
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
        auto before = capture_second_monitor(artifacts / "clock-before.png");
        ASSERT_TRUE(before) << before.error();
        std::string shown = current_slide()["content"];
        // The text is read after the first capture, so a tick between the two is harmless: this
        // still waits for a later text. Dumping it as JSON gives a quoted, escaped literal for the
        // script.
        ASSERT_TRUE(wait_for("const s = await invoke('get_current_slide', {}); return s.ok && s.value.content !== " + json(shown).dump() + ";",
            std::chrono::seconds(5)));
        // The slide's state can change before the window repaints, so the drawing gets a moment to
        // catch up.
        pause_ms(300);
        auto after = capture_second_monitor(artifacts / "clock-after.png");
        ASSERT_TRUE(after) << after.error();
        Box changed = difference(*before, *after);
        if (changed.empty())
            continue;
        Box digits = bounds_of(*before, is_magenta);
        Box later = bounds_of(*after, is_magenta);
        ASSERT_FALSE(digits.empty() || later.empty());
        // The union of both boxes is needed because digits may differ in width and shift the text.
        // Edges of 100 to 500 before and 96 to 504 after give 96 to 504, which covers pixels that
        // either text touched.
        Box clock { std::min(digits.left, later.left), std::min(digits.top, later.top), std::max(digits.right, later.right),
            std::max(digits.bottom, later.bottom) };
        EXPECT_TRUE(clock.grown(4).contains(changed)) << "mudou " << changed.text() << ", relógio em " << clock.text();
        compared = true;
    }
    EXPECT_TRUE(compared) << "o relógio projetado não mudou em cinco segundos";
    json later_slide = current_slide();
    EXPECT_TRUE(is_clock_text(later_slide["content"])) << later_slide.dump();
    EXPECT_NE(later_slide["content"], first_slide["content"]);

    ASSERT_TRUE(click(button_named("[data-testid=clock-screen]", "Parar Projeção")));
    EXPECT_TRUE(wait_for("return window.__orvalenTest.state().isProjecting === false && "
                         "(await invoke('plugin:window|is_visible', { label: 'projection' })).value === false;"));
}

TEST_F(ConsoleTabsScreenTest, HoldingTheDownButtonStopsRepeatingOnceItIsDisabledAtZero)
{
    start({});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click_selector("[data-tab=clock]"));
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=clock-screen]') !== null;"));
    ASSERT_TRUE(click(button_named("[data-testid=clock-screen]", "Timer")));
    // These are JavaScript expressions, not selectors: they go to click() and press_element() as
    // they are and are spliced into the waiting scripts.
    const std::string up = "document.querySelector(\"[aria-label='Aumentar Segundos']\")";
    const std::string down = "document.querySelector(\"[aria-label='Diminuir Segundos']\")";
    const std::string field = "document.querySelector(\"input[aria-label='Segundos']\")";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(click(up));
    ASSERT_TRUE(wait_for("return " + field + ".value === '3';"));

    // Held past the repeat's start: 3, 2, 1, 0, and the button is disabled under
    // the pointer when the mouse button is released.
    ASSERT_TRUE(program->press_element(down, std::chrono::milliseconds(1500)));
    // Both conditions matter: the value shows that holding repeated down to zero, and the disabled
    // state sets up the case under test, where the button may not receive the release that would
    // normally end the repeat.
    ASSERT_TRUE(wait_for("return " + field + ".value === '0' && " + down + ".disabled;"));

    // Released: a value typed afterwards stays as typed.
    ASSERT_TRUE(click(field));
    // Selecting everything first makes 30 replace the 0 instead of being added to it.
    ASSERT_TRUE(keys("key ctrl+a type 30"));
    ASSERT_TRUE(wait_for("return " + field + ".value === '30';"));
    // As long as the hold that took the field from 3 to 0, so a repeat still running would have
    // time to lower the 30.
    pause_ms(1500);
    EXPECT_EQ(eval("return " + field + ".value;"), "30");
}

// Shared by the stored song, the UPDATE in cache_recording() and the page checks, which must
// agree. The search types "gravado", a word of this title.
const std::string AUDIO_SONG = "Hino Gravado de Teste";
// A loopback address nothing listens on: the recording must come from the cache.
const std::string AUDIO_URL = "http://127.0.0.1:9/hino-gravado.wav";

// A mono 16-bit PCM WAV of a 440 Hz tone.
std::string tone_wav(double seconds)
{
    constexpr uint32_t RATE = 22050;
    // Four seconds give 88200 samples, hence 176400 bytes of data at two bytes a sample.
    const auto samples = static_cast<uint32_t>(seconds * RATE);
    std::string out;
    // Writes the lowest byte first, as WAV requires: 22050 is 0x5622 and goes out in four bytes as
    // 22 56 00 00.
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "RIFF";
    // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus the samples. Four seconds give 176436.
    put(36 + samples * 2, 4);
    out += "WAVEfmt ";
    // The format chunk in its fixed order: length 16, PCM, one channel, sample rate, bytes per
    // second (44100), bytes per frame (2) and bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(RATE, 4);
    put(RATE * 2, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(samples * 2, 4);
    // Going through int16_t and then uint16_t keeps the two's complement bits of negative samples:
    // -8000 becomes 0xE0C0, written as C0 E0. The 8000 peak stays well within the 16-bit range.
    for (uint32_t i = 0; i < samples; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / RATE))), 2);
    return out;
}

// Gives the song the address and puts a recording where the cache keeps that address.
VoidResult cache_recording(const std::filesystem::path& home)
{
    auto app_dir = TRY(db::app_dir_for_home(home));
    auto conn = TRY(db::sqlite::Connection::open(db::db_path_in(app_dir).string()));
    auto update = TRY(db::sqlite::Statement::prepare(conn, "UPDATE songs SET audio_url = ?1 WHERE title = ?2"));
    update.bind(1, AUDIO_URL).bind(2, AUDIO_SONG);
    TRY(update.step());
    // An UPDATE that matches no row still succeeds in SQLite, so the change count is what reveals
    // a missing song. Two songs with this title would fail here too.
    if (sqlite3_changes(conn.get()) != 1)
        return make_error("a música de teste não está no banco");
    // The cache path is derived from the address, so the song row and this call must use the same
    // constant or the player would look for another file.
    auto path = TRY(library::audio_cache::get_cache_path(app_dir, AUDIO_URL));
    // The temporary stream closes at the end of the statement, so the recording is flushed before
    // the function returns. Its four seconds are what the duration check in the test expects.
    std::ofstream(path, std::ios::binary) << tone_wav(4);
    return {};
}

TEST_F(ConsoleTabsScreenTest, ACachedRecordingPlaysThroughTheLocalFileScheme)
{
    start({ { "add_song", json { { "title", AUDIO_SONG }, { "content", "Primeira estrofe\n\nSegunda estrofe" }, { "collectionName", "Testes" } } } },
        cache_recording);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(click_selector("input[placeholder='Buscar louvor...']"));
    ASSERT_TRUE(keys("type --delay 60 'gravado'"));
    // Waiting for exactly one row shows that the filter has taken effect, so the click below
    // cannot land on another song.
    ASSERT_TRUE(wait_for("const rows = [...document.querySelectorAll('[data-testid=song-list] [data-song-id]')];\n"
                         "return rows.length === 1 && rows[0].textContent.includes(" + json(AUDIO_SONG).dump() + ");"));
    ASSERT_TRUE(click_selector("[data-testid=song-list] [data-song-id]"));
    ASSERT_TRUE(wait_for("return window.__orvalenTest.state().songTitle === " + json(AUDIO_SONG).dump() + ";"))
        << eval("return { box: document.querySelector(\"input[placeholder='Buscar louvor...']\").value, "
                "rows: [...document.querySelectorAll('[data-testid=song-list] [data-song-id]')].map((r) => [r.textContent, JSON.stringify(r.getBoundingClientRect())]) };").dump();
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=now-playing] button[aria-label=Reproduzir]') !== null;"))
        << eval("return { state: window.__orvalenTest.state(), online: navigator.onLine, "
                "bar: document.querySelector('[data-testid=now-playing]')?.outerHTML ?? null };").dump();

    // Notes every media element the page starts, the events it goes through,
    // and the addresses the page reads.
    eval("window.__media = [];\n"
         "window.__read = [];\n"
         "const play = HTMLMediaElement.prototype.play;\n"
         "HTMLMediaElement.prototype.play = function () {\n"
         "  const entry = { element: this, events: [] };\n"
         "  for (const type of ['playing', 'error', 'ended']) this.addEventListener(type, () => entry.events.push(type));\n"
         "  window.__media.push(entry);\n"
         "  return play.call(this);\n"
         "};\n"
         "const read = window.fetch;\n"
         "window.fetch = function (input, init) { window.__read.push(String(input)); return read.call(this, input, init); };\n"
         "return true;");
    // The click must follow the script above, because the replaced play and fetch functions record
    // just the calls made after they are installed.
    ASSERT_TRUE(click_selector("[data-testid=now-playing] button[aria-label=Reproduzir]"));
    // A "playing" event alone could come from a stream that stalls at once, so the position must
    // also advance. The result is kept and asserted later, so that a failure message can include
    // the media details gathered next.
    bool playing = wait_for("return window.__media.some((m) => m.events.includes('playing') && m.element.currentTime > 0.3);");
    json media = eval("return { read: window.__read, media: window.__media.map((m) => ({ src: m.element.src, events: m.events, "
                      "time: m.element.currentTime, duration: m.element.duration, error: m.element.error && m.element.error.code })) };");
    ASSERT_TRUE(playing) << media.dump() << "\n" << program->output();
    // Each play() call adds an entry, so a fallback to another source, or a second call on the
    // same element, would make this more than one.
    ASSERT_EQ(media["media"].size(), 1u) << "uma segunda fonte foi tentada: " << media.dump();
    // The recording came from the cache, read through the local-file scheme.
    std::string file = library::audio_cache::cache_file_name(AUDIO_URL);
    ASSERT_EQ(media["read"].size(), 1u) << media.dump();
    std::string read = media["read"][0];
    // The prefix proves the scheme and the suffix the cached file; the home folder between them
    // differs from run to run.
    EXPECT_TRUE(read.starts_with("orvalen-file://localhost/") && read.ends_with("/.orvalen/audio_cache/" + file)) << read;
    // Matching tone_wav(4) shows that the whole file was decoded with the right header, and not
    // merely that something started.
    EXPECT_NEAR(media["media"][0]["duration"].get<double>(), 4.0, 0.1) << media.dump();
    EXPECT_TRUE(wait_for("return document.querySelector('[data-testid=now-playing] button[aria-label=Pausar]') !== null;"));
}

}
