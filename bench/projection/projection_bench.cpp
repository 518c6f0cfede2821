// Projection speed and the program's footprint, measured on the real program
// (test build) under a display with a HOME of its own each run:
//  - warm projection: project_slide called in the console page (timestamp just
//    before the call) to the projection page's first animation frame after it
//    committed that payload, on a visible window on the 1920 × 1080 monitor;
//  - first show of the hidden window: project_slide to the window mapped full
//    screen with the slide painted (close_projection between runs);
//  - start-up: process start to the main page's first contentful paint;
//  - resident memory of the program and its WebKit processes with both windows open;
//  - the operator preview against the projection: a right-arrow step in the
//    console to the preview's first animation frame with the new slide, and that
//    frame against the projection page's first frame with it (the preview should
//    not lag the projection's acknowledgement by more than one frame).
// Run: tests/e2e/with-display build/bench/projection/projection_bench [slides]
#include "support/process_memory.hpp"
#include "support/program_bench.hpp"
#include "support/program_driver.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;
using namespace std::chrono_literals;

const std::string INVOKE = R"JS(
const invoke = async (cmd, args) => {
  try {
    const text = await window.webkit.messageHandlers.orvalen.postMessage(JSON.stringify({ cmd, args }));
    return { ok: true, value: JSON.parse(text) };
  } catch (e) {
    return { ok: false, error: typeof e === 'string' ? e : String(e && e.message) };
  }
};
const wallNow = () => performance.timeOrigin + performance.now();
)JS";

double wall_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Figures {
    double p50 { 0 };
    double p95 { 0 };
    double max { 0 };
    size_t n { 0 };
};

Figures figures(std::vector<double> values)
{
    Figures f;
    if (values.empty())
        return f;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))]; };
    f.p50 = at(0.5);
    f.p95 = at(0.95);
    f.max = values.back();
    f.n = values.size();
    return f;
}

[[noreturn]] void fail(const std::string& text, ProgramDriver* program = nullptr)
{
    bench::fail_run("projection_bench", text, program);
}

json must(Result<json> value, ProgramDriver& program, const char* what)
{
    return bench::must_value("projection_bench", std::move(value), program, what);
}

json window_state(ProgramDriver& program, const std::string& label)
{
    auto windows = program.windows();
    if (windows) {
        for (const auto& w : *windows) {
            if (w["label"] == label)
                return w;
        }
    }
    return json();
}

// The slide arguments of project_slide, with `content` as its marker.
json slide_args(const std::string& monitor, const std::string& content)
{
    return json { { "monitor", monitor }, { "title", "" }, { "content", content }, { "itemType", "song" },
        { "background", "/backgrounds/bg-song-body.png" }, { "lyricsSize", 72 } };
}

// Calls project_slide from the console page; the wall-clock instant just before the call.
double project(ProgramDriver& program, const json& args)
{
    json answer = must(program.eval("main", INVOKE + "const t0 = wallNow(); const r = await invoke('project_slide', " + args.dump() + "); return { t0, r };"),
        program, "project_slide");
    if (answer["r"]["ok"] != true)
        fail("project_slide falhou: " + answer.dump(), &program);
    return answer["t0"].get<double>();
}

// Waits in the projection page for the record of `content` with its frame time.
json paint_record(ProgramDriver& program, const std::string& content)
{
    std::string script = "const want = " + json(content).dump() + R"JS(;
const deadline = performance.now() + 30000;
while (performance.now() < deadline) {
  const ring = window.__orvalenProjectionTimings || [];
  for (let i = ring.length - 1; i >= 0; i--) {
    if (ring[i].content === want && ring[i].frame !== null) return ring[i];
  }
  await new Promise((r) => setTimeout(r, 2));
}
return null;
)JS";
    json record = must(program.eval("projection", script), program, "registro de pintura");
    if (!record.is_object())
        fail("a página de projeção não registrou o slide " + content + " (existe window.__orvalenProjectionTimings?)", &program);
    return record;
}

// A song of `count` slides "Estrofe 1" … for the preview phase; the library need not hold it.
json many_slides_song(int count)
{
    std::string content;
    for (int i = 1; i <= count; ++i)
        content += (i > 1 ? "\n\n" : "") + std::string("Estrofe ") + std::to_string(i);
    return json { { "id", 1 }, { "title", "Medida" }, { "content", content }, { "collection", "Testes" }, { "apiId", nullptr },
        { "number", nullptr }, { "themeName", nullptr }, { "isOverride", false }, { "addedAt", nullptr }, { "audioUrl", nullptr },
        { "subtitle", nullptr } };
}

// Presses the right arrow in the console as the keyboard would reach the page and
// waits for the primary preview to draw `want`: the instant before the key, the
// preview's commit and its first animation frame after it.
json preview_step(ProgramDriver& program, const std::string& want)
{
    std::string script = "const want = " + json(want).dump() + R"JS(;
const preview = document.querySelector('[data-testid=preview-primary]');
if (!preview) return null;
const drawn = () => preview.querySelector('[data-slide-layer="content"]')?.textContent === want;
const seen = new Promise((resolve) => {
  const observer = new MutationObserver(() => {
    if (!drawn()) return;
    observer.disconnect();
    const committed = wallNow();
    requestAnimationFrame(() => resolve({ committed, frame: wallNow() }));
  });
  observer.observe(preview, { subtree: true, childList: true, characterData: true });
});
const t0 = wallNow();
window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
const drew = await Promise.race([seen, new Promise((r) => setTimeout(() => r(null), 5000))]);
return drew ? { t0, ...drew } : null;
)JS";
    json step = must(program.eval("main", INVOKE + script), program, "passo da prévia");
    if (!step.is_object())
        fail("a prévia não desenhou " + want, &program);
    return step;
}

bool wait_output(ProgramDriver& program, const std::string& text)
{
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (program.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Launches the program with a fresh HOME; the wall-clock instant just before it started.
std::unique_ptr<ProgramDriver> launch(double& started_at)
{
    auto program = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, [&](const std::filesystem::path&) -> VoidResult {
        started_at = wall_ms();
        return {};
    });
    if (!program)
        fail(program.error());
    if (auto page = (*program)->wait_for_page("main"); !page)
        fail(page.error(), program->get());
    return std::move(*program);
}

// Start-up to the main page's first contentful paint, in ms.
double startup_run()
{
    double started_at = 0;
    auto program = launch(started_at);
    std::string script = R"JS(
const deadline = performance.now() + 10000;
while (performance.now() < deadline) {
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  if (paint) return { at: performance.timeOrigin + paint.startTime, origin: performance.timeOrigin };
  await new Promise((r) => setTimeout(r, 10));
}
return null;
)JS";
    json paint = must(program->eval("main", script), *program, "first-contentful-paint");
    if (!paint.is_object())
        fail("a página principal não informou first-contentful-paint", program.get());
    return paint["at"].get<double>() - started_at;
}

}

int main(int argc, char** argv)
{
    const int slides = argc > 1 ? std::atoi(argv[1]) : 200;
    const int show_runs = 10;
    const int startup_runs = 5;
    if (!std::getenv("DISPLAY"))
        fail("sem DISPLAY: rode sob tests/e2e/with-display");

    // ---- start-up to first paint, a fresh HOME each run ----
    std::vector<double> startups;
    for (int i = 0; i < startup_runs; ++i)
        startups.push_back(startup_run());

    double started_at = 0;
    auto program = launch(started_at);
    ProgramDriver& p = *program;

    json monitors = must(p.eval("main", INVOKE + "return await invoke('get_monitors', {});"), p, "get_monitors");
    json primary;
    for (const auto& m : monitors["value"]) {
        if (m["position_x"] == 0 && m["position_y"] == 0)
            primary = m;
    }
    if (!primary.is_object())
        fail("nenhum monitor em 0,0: " + monitors.dump(), &p);
    const std::string monitor = primary["name"];

    // The console prewarms a hidden projection window on the first monitor and
    // sends it an "empty" slide; that window is the one measured.
    if (!wait_output(p, "item_type='empty'"))
        fail("a janela de projeção pré-aquecida não apareceu", &p);
    if (auto page = p.wait_for_page("projection"); !page)
        fail(page.error(), &p);
    json prewarmed = window_state(p, "projection");
    if (prewarmed["x"] != primary["position_x"])
        fail("a janela pré-aquecida não está no monitor " + monitor + ": " + prewarmed.dump(), &p);

    // ---- first show of the hidden window ----
    std::vector<double> show_painted;
    std::vector<double> show_mapped;
    for (int run = 0; run < show_runs + 1; ++run) {
        if (run > 0) {
            must(p.eval("main", INVOKE + "return await invoke('close_projection', {});"), p, "close_projection");
            auto hidden = std::chrono::steady_clock::now() + 10s;
            while (window_state(p, "projection")["visible"] != false) {
                if (std::chrono::steady_clock::now() > hidden)
                    fail("close_projection não escondeu a janela", &p);
                std::this_thread::sleep_for(5ms);
            }
        }
        std::string content = "Primeira exibição " + std::to_string(run);
        double t0 = project(p, slide_args(monitor, content));
        auto deadline = std::chrono::steady_clock::now() + 10s;
        double mapped_at = 0;
        while (true) {
            json w = window_state(p, "projection");
            if (w["visible"] == true && w["fullscreen"] == true && w["width"] == primary["width"]) {
                mapped_at = wall_ms();
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                fail("a janela não apareceu em tela cheia: " + w.dump(), &p);
            std::this_thread::sleep_for(1ms);
        }
        json record = paint_record(p, content);
        // The first run also loads the page's fonts and backgrounds: not counted.
        if (run == 0)
            continue;
        double painted = record["frame"].get<double>() - t0;
        show_painted.push_back(painted);
        show_mapped.push_back(mapped_at - t0);
    }
    std::string output = p.output();
    bool fallback = output.find("Fallback: show após 700ms") != std::string::npos;

    // Both windows are open and have drawn: the footprint before the slide run.
    std::this_thread::sleep_for(2s);
    bench::Memory before = bench::memory_of(p.pid());

    // ---- warm projection on the visible window ----
    std::vector<double> warm;
    std::vector<double> warm_commit;
    for (int i = -10; i < slides; ++i) {
        std::string content = "Slide de medida " + std::to_string(i) + "<br />segunda linha do slide";
        double t0 = project(p, slide_args(monitor, content));
        json record = paint_record(p, content);
        if (record["token"].is_number())
            fail("uma janela visível recebeu token de pintura: " + record.dump(), &p);
        if (i < 0)
            continue; // warm-up
        warm.push_back(record["frame"].get<double>() - t0);
        warm_commit.push_back(record["committed"].get<double>() - t0);
    }

    // ---- memory with both windows open, after the slide run ----
    json windows = must(p.windows(), p, "janelas");
    int visible = 0;
    for (const auto& w : windows)
        visible += w["visible"] == true ? 1 : 0;
    std::this_thread::sleep_for(2s);
    bench::Memory after = bench::memory_of(p.pid());

    // ---- the operator preview against the projection ----
    // The projection goes to another monitor when there is one, so that it does
    // not cover the console (a covered window may get no animation frames).
    std::string preview_monitor = monitor;
    for (const auto& m : monitors["value"]) {
        if (m["name"] != monitor)
            preview_monitor = m["name"];
    }
    const int preview_steps = 60;
    must(p.eval("main", INVOKE + "window.__orvalenTest.selectMonitor(" + json(preview_monitor).dump() + "); return true;"), p,
        "escolher o monitor da prévia");
    // The console drops the window of the old monitor on its own time.
    std::this_thread::sleep_for(1s);
    json started = must(p.eval("main", INVOKE + "window.__orvalenTest.selectSong(" + many_slides_song(preview_steps + 11).dump() + ");\n"
                                   + "return await window.__orvalenTest.startProjection();"),
        p, "projetar a música da prévia");
    if (started != true)
        fail("a música da prévia não foi projetada: " + started.dump(), &p);
    (void)paint_record(p, "ESTROFE 1");
    std::vector<double> preview_frame;
    std::vector<double> projection_frame;
    std::vector<double> preview_lead;
    for (int i = -10; i < preview_steps; ++i) {
        std::string want = "ESTROFE " + std::to_string(i + 12);
        json step = preview_step(p, want);
        json record = paint_record(p, want);
        if (i < 0)
            continue; // warm-up
        double t0 = step["t0"].get<double>();
        preview_frame.push_back(step["frame"].get<double>() - t0);
        projection_frame.push_back(record["frame"].get<double>() - t0);
        // Positive: the preview drew after the projection did.
        preview_lead.push_back(step["frame"].get<double>() - record["frame"].get<double>());
    }

    auto print = [](const char* name, const Figures& f, const char* target) {
        std::printf("%-46s n=%-4zu p50 %7.1f ms  p95 %7.1f ms  max %7.1f ms  %s\n", name, f.n, f.p50, f.p95, f.max, target);
    };
    std::printf("Projeção (programa real, monitor %s %dx%d)\n", monitor.c_str(), primary["width"].get<int>(), primary["height"].get<int>());
    print("projeção quente: project_slide → quadro", figures(warm), "(meta p95 ≤ 50 ms)");
    print("projeção quente: project_slide → commit", figures(warm_commit), "");
    print("primeira exibição: project_slide → quadro", figures(show_painted), "(meta ≤ 300 ms)");
    print("primeira exibição: project_slide → mapeada", figures(show_mapped), "(meta ≤ 300 ms)");
    std::printf("  fallback de 700 ms usado: %s\n", fallback ? "sim" : "não");
    print("início → primeira pintura da janela principal", figures(startups), "");
    std::printf("Prévia do operador (projeção no monitor %s)\n", preview_monitor.c_str());
    print("seta → quadro da prévia", figures(preview_frame), "");
    print("seta → quadro da projeção", figures(projection_frame), "");
    print("quadro da prévia − quadro da projeção", figures(preview_lead), "(meta ≤ 16,7 ms)");
    std::printf("memória com %d janelas visíveis, antes dos slides: VmRSS total %ld MiB, Pss total %ld MiB (meta Pss ≤ 300 MB)\n%s", visible,
        before.rss_kb / 1024, before.pss_kb / 1024, before.parts.c_str());
    std::printf("memória depois de %d slides: VmRSS total %ld MiB, Pss total %ld MiB (crescimento de Pss %+ld MiB)\n%s", slides + 10,
        after.rss_kb / 1024, after.pss_kb / 1024, (after.pss_kb - before.pss_kb) / 1024, after.parts.c_str());
    return 0;
}
