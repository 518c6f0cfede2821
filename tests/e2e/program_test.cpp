// The real program (test build) under a private X server: windows, the command
// bridge, events, single instance, closing, and the two schemes through real
// requests from the page.
#include "support/program_driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;

// A page-side helper: one call through the bridge, as {ok, value} or {ok, error}.
using test::INVOKE;

// Renders the text as a JSON string literal, which a script can use as a JavaScript literal too:
// a"b becomes "a\"b", and backslashes and newlines are escaped. Scripts here are built by
// concatenation, so a raw path or text would break their syntax. The JSON library throws if the
// text is not valid UTF-8.
std::string quoted(const std::string& text)
{
    return json(text).dump();
}

// GoogleTest builds a new fixture for every test, so each one launches its own process and may
// close it, move its windows or fill its data directory without touching the next. The helpers
// expect SetUp to have passed, because they use program without a null check.
struct ProgramTest : ::testing::Test {
    std::unique_ptr<ProgramDriver> program;

    void SetUp() override
    {
        // FAIL returns from SetUp, and after a fatal failure there GoogleTest skips the test body,
        // so no test runs with a null program.
        if (!std::getenv("DISPLAY"))
            FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
        auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM);
        ASSERT_TRUE(launched) << launched.error();
        // Ownership moves to the fixture before the page is waited for, so a page that does not
        // come up can be reported with the program's own output.
        program = std::move(*launched);
        // Tests run scripts in this page from their first line, so setup ends only when the page
        // is up.
        auto page = program->wait_for_page("main");
        ASSERT_TRUE(page) << page.error() << "\n" << program->output();
    }

    // Runs the script as a function body behind the INVOKE prelude, so it may call invoke, may
    // await and must return its result. A failed run is recorded without stopping the test and
    // gives a null json. Indexing that null through a non-const variable yields null instead of
    // throwing, so the caller's own comparison fails next.
    json eval(const std::string& script, const std::string& window = "main")
    {
        auto value = program->eval(window, INVOKE + script);
        EXPECT_TRUE(value) << value.error();
        return value ? *value : json();
    }

    // Pastes the arguments into the script as an object literal. A refused command is therefore an
    // ordinary answer with ok false and an error text; a null result means that the script itself
    // failed.
    json invoke(const std::string& cmd, const json& args, const std::string& window = "main")
    {
        return eval("return await invoke(" + quoted(cmd) + ", " + args.dump() + ");", window);
    }

    // Asks the X server, not the program, and returns the matching ids as an array of strings,
    // empty when nothing matches. The anchored pattern leaves out windows whose title merely
    // contains the name, and unmapped windows are not listed, so callers check the size before
    // they take ids[0].
    json main_window_id()
    {
        auto found = test::run_command("xdotool search --onlyvisible --name '^Orvalen$'");
        json ids = json::array();
        std::istringstream lines(found.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
    }
};

TEST_F(ProgramTest, StartsWithExactlyOneMainWindowShowingTheEmbeddedPage)
{
    // The console may prewarm its hidden projection window at once; the only
    // window on screen is "main".
    auto windows = program->windows();
    ASSERT_TRUE(windows) << windows.error();
    // Stays null if no window carries the label, which the is_object assertion below turns into a
    // clear failure before any field is read.
    json main;
    int visible = 0;
    for (const auto& w : *windows) {
        if (w["label"] == "main")
            main = w;
        if (w["visible"] == true)
            ++visible;
    }
    EXPECT_EQ(visible, 1) << windows->dump();
    ASSERT_TRUE(main.is_object()) << windows->dump();
    EXPECT_EQ(main["title"], "Orvalen");
    EXPECT_EQ(main["visible"], true);
    EXPECT_EQ(main["decorated"], true);
    EXPECT_EQ(main["uri"], "orvalen://app/index.html");

    // The window system sees one visible window with that title.
    EXPECT_EQ(main_window_id().size(), 1u);

    json page = eval("return { label: window.__ORVALEN_WINDOW_LABEL__, html: document.documentElement.outerHTML.length, "
                     "hook: typeof window.__ORVALEN_TEST_HOOK__ === 'object' && typeof window.__ORVALEN_TEST_HOOK__.releaseBaseUrl === 'string' };");
    EXPECT_EQ(page["label"], "main");
    // An empty document serialises to 39 characters, <html><head></head><body></body></html>, so
    // more than 100 means that real markup was loaded.
    EXPECT_GT(page["html"].get<int>(), 100);
    EXPECT_EQ(page["hook"], true);

    // Let the page paint before the picture is kept.
    eval("for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r)); return true;");
    auto shot = program->screenshot(std::filesystem::path(ORVALEN_ARTIFACTS_DIR) / "main-window.png");
    EXPECT_TRUE(shot) << shot.error();
}

TEST_F(ProgramTest, CommandsAnswerThroughTheBridgeWithExactTexts)
{
    struct Case {
        const char* cmd;
        json args;
        bool ok;
        json expected; // the value, or the error text
    };
    // The refusals come from different stages: an unknown name, a known name barred by the access
    // list, an argument the command rejects, and a label with no window. Get_monitors differs from
    // the real get_monitors just in its capital, which pins case-sensitive lookup. The texts are
    // compared whole, so rewording a message in the program means changing it here.
    const Case cases[] = {
        { "plugin:app|version", json::object(), true, "0.6.0" },
        { "plugin:app|name", json::object(), true, "Projeção Orvalen" },
        { "plugin:app|identifier", json::object(), true, "app.orvalen.projecao" },
        { "plugin:window|is_visible", json { { "label", "main" } }, true, true },
        { "no_such_command", json::object(), false, "Command no_such_command not found" },
        { "Get_monitors", json::object(), false, "Command Get_monitors not found" },
        { "plugin:window|set_decorations", json { { "label", "main" }, { "value", false } }, false,
            "Command plugin:window|set_decorations not allowed by ACL" },
        { "plugin:opener|open_url", json { { "url", "file:///etc/passwd" } }, false,
            "Endereço não permitido para abrir: file:///etc/passwd" },
        { "plugin:window|show", json { { "label", "nope" } }, false, "janela não encontrada: nope" },
    };
    for (const auto& c : cases) {
        json answer = invoke(c.cmd, c.args);
        ASSERT_TRUE(answer.is_object()) << c.cmd;
        EXPECT_EQ(answer["ok"], c.ok) << c.cmd << " " << answer.dump();
        // The key is chosen by the expected outcome, not the actual one. If a command that should
        // fail succeeds, its error key is missing, reads as null and cannot equal the expected
        // text.
        EXPECT_EQ(c.ok ? answer["value"] : answer["error"], c.expected) << c.cmd << " " << answer.dump();
    }
}

// The fifty pings are sent without waiting for each answer, so the order is tested with calls in
// flight together. The event addressed to "nobody" carries -1, a value that would show up in the
// list if it reached this page. The end event is sent last and releases the script, so everything
// delivered before it has been recorded. The accessor is then removed and the page's own handler
// put back.
TEST_F(ProgramTest, PageEventsReachTheSamePageInOrderAndEmitToTargetsOneWindow)
{
    // The tap stays in front of whatever handler the page's bridge installs, now or later.
    json received = eval(R"JS(
const seen = [];
let current = window.__ORVALEN_EVENT__;
let finish;
const done = new Promise((resolve) => { finish = resolve; });
const tap = (message) => {
  if (message.event === 'e2e-ping') seen.push(message.payload.n);
  if (message.event === 'e2e-end') finish();
};
Object.defineProperty(window, '__ORVALEN_EVENT__', {
  configurable: true,
  get() { return (message) => { tap(message); return current && current(message); }; },
  set(handler) { current = handler; },
});
for (let n = 0; n < 50; n++) invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n } });
await invoke('plugin:event|emit_to', { target: 'nobody', event: 'e2e-ping', payload: { n: -1 } });
await invoke('plugin:event|emit_to', { target: 'main', event: 'e2e-end', payload: null });
await done;
delete window.__ORVALEN_EVENT__;
window.__ORVALEN_EVENT__ = current;
return seen;
)JS");
    // Comparing whole arrays, 0 to 49, catches a lost, repeated or reordered ping as well as a
    // stray -1.
    json expected = json::array();
    for (int n = 0; n < 50; ++n)
        expected.push_back(n);
    EXPECT_EQ(received, expected);
}

TEST_F(ProgramTest, ASecondLaunchEndsAtOnceAndBringsTheFirstWindowForward)
{
    auto ids = main_window_id();
    ASSERT_EQ(ids.size(), 1u);
    std::string id = ids[0];
    // With --sync the tool waits until the window is really minimized; otherwise the second launch
    // could find it still on screen and the test would prove nothing.
    test::run_command("xdotool windowminimize --sync " + id);
    // A script that returns at once still needs a round trip, which shows that the page answers
    // while minimized.
    ASSERT_TRUE(program->wait_until("main", "return true;"));

    auto status = program->launch_again_and_wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0);

    auto focused = program->wait_until("main", "return document.hasFocus();");
    EXPECT_TRUE(focused) << focused.error();
    auto active = test::run_command("xdotool getactivewindow");
    // The tool's output ends with a newline, so the ids are compared as numbers: stoull stops at
    // the first character that is not a digit.
    EXPECT_EQ(std::stoull(active.out), std::stoull(id)) << active.out;

    auto windows = program->windows();
    ASSERT_TRUE(windows);
    for (const auto& w : *windows) {
        if (w["label"] == "main") {
            EXPECT_EQ(w["minimized"], false);
            EXPECT_EQ(w["visible"], true);
        }
    }
    // The second copy opened no window of its own.
    EXPECT_EQ(main_window_id().size(), 1u);
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsTheProgramEvenWithAnotherWindowOpen)
{
    json created = invoke("plugin:webview|create_webview_window",
        json { { "options", { { "label", "e2e-extra" }, { "url", "index.html#/projection" }, { "title", "Extra" },
                                 { "visible", true }, { "decorations", false } } } });
    ASSERT_EQ(created["ok"], true) << created.dump();
    // The second window must be fully up before main closes, or the test could pass with just one
    // window open.
    ASSERT_TRUE(program->wait_for_page("e2e-extra"));
    json labels = invoke("plugin:window|get_all_windows", json::object());
    EXPECT_NE(labels["value"].dump().find("e2e-extra"), std::string::npos) << labels.dump();
    // The extra window stays open; closing main must end the process anyway.

    // Asked from the page, as the title bar's close button would.
    // The process may end before the script's own answer comes back.
    (void)program->eval("main", INVOKE + "invoke('plugin:window|close', { label: 'main' }); return true;");
    auto status = program->wait_exit();
    ASSERT_TRUE(status) << "o programa não terminou:\n" << program->output();
    // Status 0 tells an orderly end from a crash, which would also make the process disappear.
    EXPECT_EQ(*status, 0);
}

TEST_F(ProgramTest, TheWindowManagersCloseEndsTheProgram)
{
    auto ids = main_window_id();
    ASSERT_EQ(ids.size(), 1u);
    // The shortcut goes to whichever window is active, so the window is activated first, and
    // --sync holds the key back until that has happened. The window manager turns the keys into a
    // close request, a different route from the page's own close command.
    test::run_command("xdotool windowactivate --sync " + ids[0].get<std::string>() + " key --clearmodifiers alt+F4");
    auto status = program->wait_exit();
    ASSERT_TRUE(status) << "o programa não terminou:\n" << program->output();
    EXPECT_EQ(*status, 0);
}

TEST_F(ProgramTest, NavigationAwayAndNewWindowsAreRefused)
{
    // window.open returns null when the engine refuses to create the window.
    json opened = eval("return window.open('https://example.invalid/') === null;");
    EXPECT_EQ(opened, true);
    // Assigning href only starts a navigation, so the script can still return. Had the navigation
    // been accepted, the later href would no longer be the program's page.
    eval("location.href = 'file:///etc/hostname'; return true;");
    // A command round trip later the page is still the program's own.
    json answer = invoke("plugin:app|version", json::object());
    EXPECT_EQ(answer["value"], "0.6.0");
    json href = eval("return location.href;");
    EXPECT_EQ(href, "orvalen://app/index.html");
}

TEST_F(ProgramTest, LocalFileSchemeServesOnlyTheDataDirectory)
{
    auto data = program->data_dir();
    auto home = program->home();
    std::filesystem::create_directories(data / "backgrounds");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any request. The space in the name makes the server decode %20 to find it.
    std::ofstream(data / "backgrounds" / "a b.txt") << "0123456789";
    std::ofstream(home / "outside.txt") << "secret";
    // The link's own path lies inside the data directory while its target does not, so a check on
    // the requested path alone would let it through.
    std::filesystem::create_symlink(home / "outside.txt", data / "link.txt");

    // Takes a path that is already percent-encoded and adds it unchanged, so a case controls
    // exactly what is sent.
    auto url = [&](const std::string& encoded_rest) { return "orvalen-file://localhost" + encoded_rest; };
    std::string inside = data.string() + "/backgrounds/a%20b.txt";
    struct Case {
        const char* name;
        std::string url;
        std::string range;
        int status;
        std::string body;
    };
    // The file holds ten bytes and range ends are inclusive: bytes=2-5 gives the four bytes 2345,
    // bytes=7- runs to the end as 789, and bytes=20- starts beyond the file, hence 416. In the
    // "dot dot" case the slash is written %2F because the browser would fold a plain ../ before
    // sending it. The outside file exists, so its 403 comes from the scope and not from a missing
    // file.
    const Case cases[] = {
        { "inside", url(inside), "", 200, "0123456789" },
        { "range", url(inside), "bytes=2-5", 206, "2345" },
        { "open range", url(inside), "bytes=7-", 206, "789" },
        { "past the end", url(inside), "bytes=20-", 416, "" },
        { "missing", url(data.string() + "/nada.txt"), "", 404, "" },
        { "outside", url(home.string() + "/outside.txt"), "", 403, "" },
        { "dot dot", url(data.string() + "/..%2Foutside.txt"), "", 403, "" },
        { "symlink out", url(data.string() + "/link.txt"), "", 403, "" },
    };
    // The page's origin differs from the scheme's, so each fetch that resolves at
    // all (rather than throwing) also shows the Access-Control-Allow-Origin answer.
    for (const auto& c : cases) {
        std::string script = "const headers = " + std::string(c.range.empty() ? "{}" : "{ Range: " + quoted(c.range) + " }") + ";\n"
            + "const r = await fetch(" + quoted(c.url) + ", { headers });\n"
            + "return { status: r.status, body: await r.text(), type: r.headers.get('content-type') };";
        json r = eval(script);
        ASSERT_TRUE(r.is_object()) << c.name;
        EXPECT_EQ(r["status"], c.status) << c.name << " " << r.dump();
        // An empty expected body means that the body is not checked, so error responses are free
        // to carry a message.
        if (!c.body.empty()) {
            EXPECT_EQ(r["body"], c.body) << c.name;
        }
        if (c.status == 200) {
            EXPECT_TRUE(r["type"].is_string() && r["type"].get<std::string>().starts_with("text/plain")) << c.name << " " << r.dump();
        }
    }
}

TEST_F(ProgramTest, ReadFileCarriesBytesAndAppliesTheScope)
{
    auto data = program->data_dir();
    std::filesystem::create_directories(data / "images");
    std::string bytes;
    // Every byte value once, including zero, line breaks and bytes from 0x80 up that are not valid
    // UTF-8 in this order. Any step that treated the content as text would change or cut it.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    std::ofstream(data / "images" / "all.bin", std::ios::binary) << bytes;
    auto deny = program->home() / ".local/share/app.orvalen.projecao/localstorage";
    // The refused file is really created, so the 403 below cannot be explained by its absence.
    std::filesystem::create_directories(deny);
    std::ofstream(deny / "x") << "x";

    // Returns the body both as numbers and as decoded text, since a success is judged by its bytes
    // and a refusal by its message. encodeURIComponent keeps slashes and other reserved characters
    // of the path inside the one query parameter.
    auto read = [&](const std::string& path) {
        return eval("const r = await fetch('orvalen://app/__orvalen/read_file?path=' + encodeURIComponent(" + quoted(path) + "));\n"
                    "const buffer = new Uint8Array(await r.arrayBuffer());\n"
                    "return { status: r.status, bytes: Array.from(buffer), text: new TextDecoder().decode(buffer) };");
    };
    json ok = read((data / "images" / "all.bin").string());
    EXPECT_EQ(ok["status"], 200);
    json expected = json::array();
    for (int i = 0; i < 256; ++i)
        expected.push_back(i);
    EXPECT_EQ(ok["bytes"], expected);

    struct Case {
        std::string path;
        std::string error;
    };
    // One path lies outside the program's directories altogether, the other in a folder under the
    // test's own home. Both messages must repeat the path as it was requested.
    const Case refused[] = {
        { "/etc/hostname", "forbidden path: /etc/hostname" },
        { (deny / "x").string(), "forbidden path: " + (deny / "x").string() },
    };
    for (const auto& c : refused) {
        json r = read(c.path);
        EXPECT_EQ(r["status"], 403) << c.path;
        EXPECT_EQ(r["text"], c.error) << c.path;
    }
}

}
