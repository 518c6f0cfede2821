// gallery_console_bench: the gallery tab of the real program (test build) over a
// gallery of real 1920×1080 JPEG photos, under a display:
//  - list_images through the bridge, from the console page (round trip and JSON parse);
//  - the tab opened with a click: time to the first thumbnail drawn and to every
//    mounted tile drawn, the tiles mounted and the files read;
//  - the grid scrolled from top to bottom and back: frame times, the most tiles
//    mounted at once, the files read, and a jump to the middle;
//  - the memory of the program and its WebKit processes before the tab opened and
//    after the scrolls;
//  - an import of files of 5 MiB through the gallery store (as after the file
//    dialog and the tag picker): frame times of the console while it copies.
// With --slideshow, only a slideshow of a few photos with a fade on the second
// monitor: each step, from the console sending project_image to the projection
// page's first frame with the new photo, against the fade's duration.
//
//   tests/e2e/with-display build/bench/gallery/gallery_console_bench [IMAGES] [IMPORT_FILES]
//   tests/e2e/with-display build/bench/gallery/gallery_console_bench --slideshow [STEPS] [PHOTOS]
//   defaults: 2000 images, import of 100 files of 5 MiB; 20 slideshow steps over 4 photos
#include "support/process_memory.hpp"
#include "support/program_bench.hpp"
#include "support/program_driver.hpp"
#include "support/runner.hpp"
#include "support/bench_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::ProgramDriver;
using namespace std::chrono_literals;

constexpr size_t IMPORT_FILE_BYTES = 5 * 1024 * 1024;

[[noreturn]] void fail(const std::string& text, ProgramDriver* program = nullptr)
{
    bench::fail_run("gallery_console_bench", text, program);
}

json must(Result<json> value, ProgramDriver& program, const char* what)
{
    return bench::must_value("gallery_console_bench", std::move(value), program, what);
}

std::vector<double> numbers(const json& list)
{
    std::vector<double> values;
    for (const auto& v : list)
        values.push_back(v.get<double>());
    return values;
}

void print_times(const char* label, const std::vector<double>& values)
{
    std::printf("%-44s p50 %7.1f  p95 %7.1f  max %7.1f ms  (n=%zu)\n", label, bench::percentile(values, 0.5),
        bench::percentile(values, 0.95), bench::percentile(values, 1.0), values.size());
}

void print_frames(const char* label, const std::vector<double>& frames)
{
    size_t long_frames = 0;
    for (double f : frames)
        long_frames += f > 50 ? 1 : 0;
    print_times(label, frames);
    std::printf("%-44s %zu frames over 50 ms\n", "", long_frames);
}

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

// A photo-like JPEG (a fractal plasma) of 1920×1080, imported `count` times by the
// runner under one tag before the program starts, then the runner's `more` commands.
VoidResult prepare_gallery(const fs::path& home, int count, const std::vector<std::pair<std::string, json>>& more = {})
{
    fs::path photo = home / "fotos" / "foto-1920x1080.jpg";
    fs::create_directories(photo.parent_path());
    auto made = test::run_command("convert -seed 7 -size 1920x1080 plasma:fractal -quality 85 '" + photo.string() + "' 2>&1");
    if (made.status != 0)
        return make_error("convert falhou: " + made.out);
    json paths = json::array();
    for (int i = 0; i < count; ++i)
        paths.push_back(photo.string());
    std::vector<std::pair<std::string, json>> commands {
        { "create_gallery_tag", json { { "name", "Jovens" } } },
        { "import_images", json { { "paths", paths }, { "tagIds", { 1 } } } },
    };
    commands.insert(commands.end(), more.begin(), more.end());
    return test::run_runner_script(ORVALEN_CMD, home, commands);
}

// Counts the page's file reads (the thumbnails' bytes) from here on.
const std::string COUNT_READS = R"JS(
if (!window.__benchFetch) {
  window.__benchFetch = window.fetch;
  window.__reads = 0;
  window.fetch = (input, init) => {
    if (String(input).includes('/__orvalen/read_file')) window.__reads++;
    return window.__benchFetch(input, init);
  };
}
const frame = () => new Promise((r) => requestAnimationFrame(r));
const tiles = () => document.querySelectorAll('[data-testid=gallery-grid] button[aria-label^="Selecionar "]').length;
const drawn = () => [...document.querySelectorAll('[data-testid=gallery-grid] img')].filter((i) => i.complete && i.naturalWidth > 0).length;
const scroller = () => document.querySelector('[data-testid=gallery-grid] > div');
// The longest stretches the page's main thread could not run a task: a chain of
// zero-delay timers notes every gap between two of its turns.
const watchTasks = () => {
  const gaps = [];
  let last = performance.now();
  let on = true;
  const turn = () => {
    const now = performance.now();
    gaps.push(now - last);
    last = now;
    if (on) setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
  return () => { on = false; return gaps.slice(1); };
};
// Every frame's time, into the list `into()` names at that frame, until the
// returned function is called.
const watchFrames = (into, each = () => {}) => {
  let last = performance.now();
  let on = true;
  const tick = (t) => {
    into().push(t - last);
    last = t;
    each();
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => { on = false; };
};
)JS";

const std::string OPEN_TAB = COUNT_READS + R"JS(
window.__reads = 0;
const t0 = performance.now();
document.querySelector('nav[aria-label=Navegação] button[data-tab=gallery]').click();
let first = null;
let all = null;
while (performance.now() - t0 < 60000) {
  if (first === null && drawn() > 0) first = performance.now() - t0;
  if (tiles() > 0 && drawn() === tiles()) { all = performance.now() - t0; break; }
  await frame();
}
await new Promise((r) => setTimeout(r, 1000));
const box = scroller().getBoundingClientRect();
const tile = document.querySelector('[data-testid=gallery-grid] button').getBoundingClientRect();
return { first, all, tiles: tiles(), reads: window.__reads, inView: 2 * Math.ceil(box.height / (tile.height + 8) + 1),
  viewport: box.height, tile: tile.height };
)JS";

// Scrolls by `step` pixels a frame towards `direction` (1 down, -1 up) until the end.
std::string scroll_script(int step, int direction)
{
    return COUNT_READS + "const step = " + std::to_string(step * direction) + ";\n" + R"JS(
const before = window.__reads;
const el = scroller();
const times = [];
let most = 0;
const stopFrames = watchFrames(() => times, () => (most = Math.max(most, tiles())));
const stopTasks = watchTasks();
const t0 = performance.now();
while (performance.now() - t0 < 300000) {
  el.scrollTop += step;
  await frame();
  if (step > 0 ? el.scrollTop + el.clientHeight >= el.scrollHeight - 2 : el.scrollTop <= 0) break;
}
stopFrames();
const gaps = stopTasks();
await new Promise((r) => setTimeout(r, 1500));
return { times: times.slice(1), gaps, most, reads: window.__reads - before, height: el.scrollHeight, ms: performance.now() - t0 };
)JS";
}

const std::string JUMP_TO_MIDDLE = COUNT_READS + R"JS(
const el = scroller();
const before = window.__reads;
const firstTile = () => document.querySelector('[data-testid=gallery-grid] button[aria-label^="Selecionar "]')?.getAttribute('aria-label');
const top = firstTile();
el.scrollTop = el.scrollHeight / 2;
const t0 = performance.now();
while (performance.now() - t0 < 30000 && !(firstTile() !== top && tiles() > 0 && drawn() === tiles())) await frame();
return { reads: window.__reads - before, tiles: tiles(), drawn: drawn(), ms: performance.now() - t0 };
)JS";

// The same records over `ms` with nothing started: what the machine itself costs.
std::string control_script(double ms)
{
    return COUNT_READS + "const ms = " + std::to_string(ms) + ";\n" + R"JS(
const times = [];
const stopFrames = watchFrames(() => times);
const stopTasks = watchTasks();
await new Promise((r) => setTimeout(r, ms));
stopFrames();
return { times: times.slice(1), gaps: stopTasks() };
)JS";
}

// Imports through the store and records every frame, marking those drawn while
// the sidebar's button says the copy is running.
std::string import_script(const json& paths)
{
    return COUNT_READS + "const paths = " + paths.dump() + ";\n" + R"JS(
const importing = () => [...document.querySelectorAll('[data-testid=gallery-sidebar] button')].some((b) => b.textContent.includes('Importando'));
const during = [];
const after = [];
const stopFrames = watchFrames(() => (importing() ? during : after));
const stopTasks = watchTasks();
const t0 = performance.now();
await window.__orvalenTest.importImages(paths, [1]);
const ms = performance.now() - t0;
const gaps = stopTasks();
await new Promise((r) => setTimeout(r, 1000));
stopFrames();
return { ms, gaps, during: during.slice(1), after, error: document.querySelector('[role=alert]')?.textContent ?? null };
)JS";
}

// The projection page's fade of one photo over the last (web/src/projection).
constexpr double FADE_MS = 600;
constexpr int SLIDESHOW_INTERVAL_S = 2;

// Notes in the console the wall-clock instant of every project_image it sends,
// by wrapping the bridge's message handler from here (the program is unchanged).

const std::string NOTE_PROJECT_IMAGE = R"JS(
// The page looks the handler up for every call, so its prototype is wrapped.
const proto = Object.getPrototypeOf(window.webkit.messageHandlers.orvalen);
window.__benchSent = [];
const send = proto.postMessage;
proto.postMessage = function (text) {
  if (JSON.parse(text).cmd === 'project_image') window.__benchSent.push(performance.timeOrigin + performance.now());
  return send.call(this, text);
};
return window.webkit.messageHandlers.orvalen.postMessage !== send;
)JS";

// Notes in the projection page the first animation frame after each new photo
// element (the one that fades in) entered the page.
const std::string NOTE_PHOTO_FRAMES = R"JS(
window.__benchPhotos = [];
new MutationObserver((changes) => {
  for (const change of changes)
    for (const node of change.addedNodes)
      if (node.nodeName === 'IMG' && node.alt === 'Projeção')
        requestAnimationFrame(() => window.__benchPhotos.push(performance.timeOrigin + performance.now()));
}).observe(document.body, { subtree: true, childList: true });
return true;
)JS";

// A slideshow of the tag's photos with a fade on the second monitor, started
// from the gallery's panel; `steps` timed steps after two left for warming up.
int slideshow_run(int steps, int photos)
{
    const json config { { "order", json::array() }, { "intervalSec", SLIDESHOW_INTERVAL_S }, { "transition", "fade" },
        { "durations", json::object() } };
    auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, [&](const fs::path& home) {
        return prepare_gallery(home, photos, { { "save_setting", json { { "key", "slideshow_tag_1" }, { "value", config.dump() } } } });
    });
    if (!launched)
        fail(launched.error());
    ProgramDriver& p = **launched;
    if (auto console = p.wait_until("main", "return typeof window.__orvalenTest === 'object' && document.querySelector('nav[aria-label=Navegação]') !== null;", 60s); !console)
        fail(console.error(), &p);
    json monitors = must(p.eval("main", test::INVOKE + "return await invoke('get_monitors', {});"), p, "get_monitors");
    if (monitors["value"].size() < 2)
        fail("o servidor X mostra só um monitor: " + monitors.dump(), &p);
    const json second = monitors["value"][1];
    must(p.eval("main", "document.querySelector('nav[aria-label=Navegação] button[data-tab=gallery]').click(); window.__orvalenTest.selectMonitor("
                 + second["name"].dump() + "); return true;"),
        p, "abrir a galeria");
    // The console drops the window of the old monitor on its own time.
    std::this_thread::sleep_for(1s);
    if (must(p.eval("main", NOTE_PROJECT_IMAGE), p, "anotar project_image") != true)
        fail("o handler da ponte não aceitou o invólucro", &p);
    const std::string click_start = R"JS(
const chip = document.querySelector('[data-testid=filter-chips] button[aria-label^="Jovens"]');
if (!chip) return false;
chip.click();
await new Promise((r) => setTimeout(r, 300));
const start = [...document.querySelectorAll('[data-testid=slideshow-panel] button')].find((b) => b.textContent.trim() === 'Iniciar apresentação');
if (!start || start.disabled) return false;
start.click();
return true;
)JS";
    if (auto ready = p.wait_until("main", "return document.querySelector('[data-testid=filter-chips] button[aria-label^=\"Jovens\"]') !== null;", 30s); !ready)
        fail(ready.error(), &p);
    if (must(p.eval("main", click_start), p, "iniciar a apresentação") != true)
        fail("o botão Iniciar apresentação não estava disponível", &p);
    // Watched from the first photo on: the window of this monitor is up by then.
    if (auto first = p.wait_until("projection", "return document.querySelector('img[alt=Projeção]') !== null;", 30s); !first)
        fail(first.error(), &p);
    must(p.eval("projection", NOTE_PHOTO_FRAMES), p, "anotar fotos");

    const int total = steps + 2;
    std::this_thread::sleep_for(std::chrono::seconds((total + 2) * SLIDESHOW_INTERVAL_S));
    json sent = must(p.eval("main", "return window.__benchSent;"), p, "envios");
    json drawn = must(p.eval("projection", "return window.__benchPhotos;"), p, "fotos");
    json paints = must(p.eval("projection", "return (window.__orvalenProjectionTimings || []).filter((t) => t.frame !== null);"), p, "pinturas");
    // Each step against the first record after it and before the next step.
    auto first_after = [](const json& list, double from, double to, const char* member) -> double {
        for (const auto& entry : list) {
            double at = member ? entry[member].get<double>() : entry.get<double>();
            if (at >= from && at < to)
                return at - from;
        }
        return -1;
    };
    std::vector<double> to_photo;
    std::vector<double> to_commit;
    int missed = 0;
    // A step sent as the records are read may not be drawn yet: only the first `total` count.
    for (size_t i = 2; i < std::min(sent.size(), static_cast<size_t>(total)); ++i) {
        double t0 = sent[i].get<double>();
        double next = i + 1 < sent.size() ? sent[i + 1].get<double>() : 1e300;
        double photo = first_after(drawn, t0, next, nullptr);
        double commit = first_after(paints, t0, next, "frame");
        if (photo < 0)
            ++missed;
        else
            to_photo.push_back(photo);
        if (commit >= 0)
            to_commit.push_back(commit);
    }
    std::printf("slideshow of %d photos of 1920x1080 on %s, fade, %d s a photo: %d steps timed after 2 warming up\n", photos,
        second["name"].get<std::string>().c_str(), SLIDESHOW_INTERVAL_S, static_cast<int>(to_photo.size()) + missed);
    print_times("step to the payload's frame (paint timings)", to_commit);
    print_times("step to the new photo's first frame", to_photo);
    std::printf("%-44s fade %.0f ms; %d steps with no new photo drawn before the next\n", "", FADE_MS, missed);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--slideshow") {
        if (!std::getenv("DISPLAY"))
            fail("sem DISPLAY: rode sob tests/e2e/with-display");
        const int steps = argc > 2 ? std::atoi(argv[2]) : 20;
        const int photos = argc > 3 ? std::atoi(argv[3]) : 4;
        return steps > 0 && photos > 1 ? slideshow_run(steps, photos) : 2;
    }

    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int import_files = argc > 2 ? std::atoi(argv[2]) : 100;
    if (count <= 0 || import_files < 0)
        return 2;
    if (!std::getenv("DISPLAY"))
        fail("sem DISPLAY: rode sob tests/e2e/with-display");

    auto started = std::chrono::steady_clock::now();
    auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, [&](const fs::path& home) { return prepare_gallery(home, count); });
    if (!launched)
        fail(launched.error());
    ProgramDriver& p = **launched;
    if (auto page = p.wait_for_page("main"); !page)
        fail(page.error(), &p);
    if (auto console = p.wait_until("main", "return typeof window.__orvalenTest === 'object' && document.querySelector('nav[aria-label=Navegação]') !== null;", 60s); !console)
        fail(console.error(), &p);
    std::printf("gallery of %d photos of 1920x1080 (prepared and started in %.1f s)\n", count,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    // ---- list_images from the page ----
    json listed = must(p.eval("main", test::INVOKE + R"JS(
const times = [];
let size = 0;
for (let i = 0; i < 60; i++) {
  const t0 = performance.now();
  const r = await invoke('list_images', {});
  if (!r.ok) return r;
  times.push(performance.now() - t0);
  size = r.value.length;
}
return { times: times.slice(10), size };
)JS"), p, "list_images");
    if (!listed.contains("times"))
        fail("list_images falhou: " + listed.dump(), &p);
    print_times("list_images through the bridge", numbers(listed["times"]));
    std::printf("%-44s %d images listed\n", "", listed["size"].get<int>());

    // What a frame costs when nothing happens (the display's own pace).
    json idle = must(p.eval("main", R"JS(
const times = [];
let last = performance.now();
const t0 = last;
while (performance.now() - t0 < 2000) {
  const t = await new Promise((r) => requestAnimationFrame(r));
  times.push(t - last);
  last = t;
}
return times.slice(1);
)JS"), p, "quadros parados");
    print_times("idle frames", numbers(idle));

    // The console has settled on its first tab: the footprint before the gallery.
    std::this_thread::sleep_for(3s);
    bench::Memory before = bench::memory_of(p.pid());

    // ---- the tab opens ----
    json opened = must(p.eval("main", OPEN_TAB), p, "abrir a galeria");
    std::printf("tab opened: first thumbnail %.0f ms, all %d mounted tiles drawn %.0f ms\n",
        opened["first"].is_number() ? opened["first"].get<double>() : -1.0, opened["tiles"].get<int>(),
        opened["all"].is_number() ? opened["all"].get<double>() : -1.0);
    std::printf("  tiles in view %d (grid %.0f px high, tiles of %.0f px), files read %d\n", opened["inView"].get<int>(),
        opened["viewport"].get<double>(), opened["tile"].get<double>(), opened["reads"].get<int>());

    // ---- the grid scrolled ----
    json down = must(p.eval("main", scroll_script(300, 1)), p, "rolar para baixo");
    print_frames("scroll to the bottom (300 px a frame)", numbers(down["times"]));
    print_frames("  main-thread gaps", numbers(down["gaps"]));
    std::printf("  %.1f s, %d tiles mounted at most, %d files read on the way (grid of %.0f px)\n", down["ms"].get<double>() / 1000,
        down["most"].get<int>(), down["reads"].get<int>(), down["height"].get<double>());
    bench::Memory scrolled = bench::memory_of(p.pid());
    json up = must(p.eval("main", scroll_script(300, -1)), p, "rolar para cima");
    print_frames("scroll back to the top", numbers(up["times"]));
    print_frames("  main-thread gaps", numbers(up["gaps"]));
    std::printf("  %d tiles mounted at most, %d files read on the way\n", up["most"].get<int>(), up["reads"].get<int>());
    json jump = must(p.eval("main", JUMP_TO_MIDDLE), p, "pular para o meio");
    std::printf("jump to the middle: %d files read, %d tiles mounted, %d drawn after %.0f ms\n", jump["reads"].get<int>(),
        jump["tiles"].get<int>(), jump["drawn"].get<int>(), jump["ms"].get<double>());
    std::this_thread::sleep_for(2s);
    bench::Memory after = bench::memory_of(p.pid());

    std::printf("memory before the tab:        Pss %.0f MiB, RSS %.0f MiB\n", mib(before.pss_kb), mib(before.rss_kb));
    std::printf("after scrolling down:         Pss %.0f MiB (%+.0f)\n", mib(scrolled.pss_kb), mib(scrolled.pss_kb - before.pss_kb));
    std::printf("after scrolling back, jump:   Pss %.0f MiB (%+.0f), RSS %.0f MiB\n", mib(after.pss_kb), mib(after.pss_kb - before.pss_kb),
        mib(after.rss_kb));
    std::printf("%s", after.parts.c_str());

    // ---- import while the console draws ----
    if (import_files > 0) {
        fs::path source = p.home() / "fotos" / "foto-5MB.jpg";
        bench::write_random_file(source, IMPORT_FILE_BYTES);
        json paths = json::array();
        for (int i = 0; i < import_files; ++i)
            paths.push_back(source.string());
        must(p.eval("main", "document.querySelector('[data-testid=gallery-grid] > div').scrollTop = 0; return true;"), p, "topo");
        std::this_thread::sleep_for(1s);
        // The machine's own share first: as many seconds with nothing started.
        json control = must(p.eval("main", control_script(3000)), p, "controle");
        json imported = must(p.eval("main", import_script(paths)), p, "importar");
        std::printf("import of %d files of 5 MiB through the store: %.0f ms\n", import_files, imported["ms"].get<double>());
        if (!imported["error"].is_null())
            std::printf("  notice on screen: %s\n", imported["error"].dump().c_str());
        print_frames("  frames while it copies", numbers(imported["during"]));
        print_frames("  main-thread gaps until the list is applied", numbers(imported["gaps"]));
        print_frames("  control, 3 s before with nothing started", numbers(control["times"]));
        print_frames("  control: main-thread gaps", numbers(control["gaps"]));
        print_frames("  frames after (the list of all images applied)", numbers(imported["after"]));
    }
    return 0;
}
