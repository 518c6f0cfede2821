// bible_program_bench: the first open of a translation in the real program (test
// build) under a display, with the shipped texts embedded: from the click on a
// translation button, in a freshly loaded console whose default text is already
// on screen, to the frame that shows the new translation's book list; with the
// time to the loading notice and the longest task the page ran meanwhile.
//
//   tests/e2e/with-display build/bench/console/bible_program_bench [RUNS]
//   default: 5 runs for each of the two other translations
#include "support/bench_support.hpp"
#include "support/program_bench.hpp"
#include "support/program_driver.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;
using namespace std::chrono_literals;

constexpr const char* NAME = "bible_program_bench";

const std::string CONSOLE_READY = "return window.__benchOld !== true && typeof window.__orvalenTest === 'object' && "
                                  "document.querySelector('nav[aria-label=Navegação] button[data-tab=bible]') !== null;";

// Opens the Bible tab, waits for the default text's book list, then clicks `label`
// and resolves with the time to the first frame showing `heading`'s book list.
std::string first_open_script(const std::string& label, const std::string& heading)
{
    return "const label = " + json(label).dump() + ", heading = " + json(heading).dump() + ";\n" + R"JS(
const panel = () => document.querySelector('[data-testid=bible-panel]');
const listShown = (h) => panel() !== null && panel().querySelector('[role=status]') === null &&
  [...document.querySelectorAll('h1')].some((e) => e.textContent === h) &&
  [...panel().querySelectorAll('button')].some((b) => b.textContent.startsWith('Gênesis'));
const frame = () => new Promise((r) => requestAnimationFrame(r));
document.querySelector('nav[aria-label=Navegação] button[data-tab=bible]').click();
const t0 = performance.now();
while (!listShown('Bíblia Sagrada (ARC 1911)')) {
  if (performance.now() - t0 > 60000) return { error: 'o texto padrão não apareceu' };
  await frame();
}
await new Promise((r) => setTimeout(r, 500));
const button = [...panel().querySelectorAll('[data-version]')].find((b) => b.textContent === label);
if (!button) return { error: 'botão ' + label + ' não encontrado' };
// The heading changes at the click while the old list is still drawn: the new
// list is the one drawn after the loading notice went away. A chain of
// zero-delay timers notes the longest stretch the page could not run a task.
let noticeAt = null;
const watch = new MutationObserver(() => {
  if (noticeAt === null && panel().querySelector('[role=status]') !== null) noticeAt = performance.now() - start;
});
watch.observe(panel(), { childList: true, subtree: true });
let watching = true, last = performance.now(), longestTask = 0;
const turn = () => {
  const now = performance.now();
  longestTask = Math.max(longestTask, now - last);
  last = now;
  if (watching) setTimeout(turn, 0);
};
setTimeout(turn, 0);
const start = performance.now();
button.click();
while (!(noticeAt !== null && listShown(heading))) {
  if (performance.now() - start > 60000) return { error: heading + ' não apareceu' };
  await frame();
}
watch.disconnect();
watching = false;
return { ms: performance.now() - start, noticeAt, longestTask };
)JS";
}

}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs <= 0)
        return 2;
    if (!std::getenv("DISPLAY"))
        bench::fail_run(NAME, "sem DISPLAY: rode sob tests/e2e/with-display");

    auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM);
    if (!launched)
        bench::fail_run(NAME, launched.error());
    ProgramDriver& p = **launched;
    if (auto page = p.wait_for_page("main"); !page)
        bench::fail_run(NAME, page.error(), &p);

    for (auto [label, heading] : { std::pair { "BLIVRE", "Bíblia Sagrada (BLIVRE)" }, std::pair { "NVA", "Bíblia Sagrada (NVA)" } }) {
        std::vector<double> times, notices, blocks;
        for (int i = 0; i < runs; ++i) {
            // A fresh page each run: a translation is parsed once per page.
            bench::must_value(NAME, p.eval("main", "window.__benchOld = true; setTimeout(() => location.reload(), 0); return true;"), p, "recarregar");
            if (auto ready = p.wait_until("main", CONSOLE_READY, 60s); !ready)
                bench::fail_run(NAME, ready.error(), &p);
            json result = bench::must_value(NAME, p.eval("main", first_open_script(label, heading)), p, label);
            if (!result.contains("ms"))
                bench::fail_run(NAME, result.dump(), &p);
            times.push_back(result["ms"].get<double>());
            notices.push_back(result["noticeAt"].get<double>());
            blocks.push_back(result["longestTask"].get<double>());
        }
        auto line = [&](const std::string& what, const std::vector<double>& values) {
            std::printf("%-46s p50 %7.1f  p95 %7.1f  max %7.1f ms  (n=%zu)\n", what.c_str(), bench::percentile(values, 0.5),
                bench::percentile(values, 0.95), bench::percentile(values, 1.0), values.size());
        };
        line(std::string("first open of ") + label + " to its book list", times);
        line("  click to the loading notice", notices);
        line("  longest task meanwhile", blocks);
    }
    return 0;
}
