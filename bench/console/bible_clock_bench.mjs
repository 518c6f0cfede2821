// The Bible tab's and the clock's speed in Chromium against the fake bridge,
// with the shipped translations embedded (the figures are the page's own):
//  - first open: a translation button pressed for the first time in a page to
//    the frame that shows its book list (the chunk fetched and parsed);
//  - switch: a translation button pressed with a chapter open, both texts
//    already loaded, to the frame that shows the rebuilt chapter;
//  - clock: when each clock slide is sent, measured against the wall clock's
//    second boundary it shows, over a run of minutes (default 1; --clock-minutes 10
//    for the long measure). Per minute: the median and worst offset, and whether
//    any slide carried a second other than the one it was sent in.
// Build the page first: cd web && npm run build:bench
// Then: node bench/console/bible_clock_bench.mjs [--runs N] [--clock-minutes M] [--only bible|clock]
import { existsSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { launchBrowser, openConsole, startServer } from "../../web/tests-browser/support.mjs";
import { pct, report } from "../support/stats.mjs";

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    "clock-minutes": { type: "string", default: "1" },
    only: { type: "string" },
  },
});
const RUNS = Number(options.runs);
const CLOCK_MINUTES = Number(options["clock-minutes"]);

const DIST = join(import.meta.dirname, "..", "..", "web", "bench-dist");
if (!existsSync(join(DIST, "index.html"))) {
  console.error("web/bench-dist não existe: rode antes `cd web && npm run build:bench`");
  process.exit(2);
}

const HDMI = { name: "HDMI-1", label: "HDMI-1", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 };


/**
 * Clicks the translation button `label` and resolves with the time from the
 * click to the first frame in which `done` (the source of a page function) holds.
 */
function timeButton(page, label, done) {
  return page.evaluate(
    ({ label, done }) =>
      new Promise((resolve, reject) => {
        const holds = new Function(`return (${done})();`);
        const button = [...document.querySelectorAll("[data-testid=bible-panel] [data-version]")].find((b) => b.textContent === label);
        if (!button) return reject(new Error(`botão ${label} não encontrado`));
        const start = performance.now();
        button.click();
        const check = () => {
          if (holds()) resolve(performance.now() - start);
          else if (performance.now() - start > 30_000) reject(new Error(`${label}: a tela não chegou ao esperado`));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    { label, done },
  );
}

async function openBibleTab(browser, server) {
  const page = await openConsole(browser.context, server.url, { monitors: [HDMI] });
  await page.click("[data-tab=bible]");
  await page.getByRole("button", { name: "Gênesis 50 cap." }).waitFor({ timeout: 60_000 });
  return page;
}

// The book list of the translation in `chunk` is drawn: its chunk has arrived,
// nothing is loading any more, and the heading names it. (The heading alone
// changes at the click, while the previous list is still on screen.)
const bookListOf = (chunk, heading) =>
  `() => performance.getEntriesByType("resource").some((e) => e.name.includes("/assets/${chunk}-")) &&
     document.querySelector("[data-testid=bible-panel] [role=status]") === null &&
     [...document.querySelectorAll("h1")].some((h) => h.textContent === ${JSON.stringify(heading)}) &&
     [...document.querySelectorAll("[data-testid=bible-panel] button")].some((b) => b.textContent.startsWith("Gênesis"))`;

async function benchFirstOpen(browser, server) {
  for (const [label, chunk, heading] of [
    ["BLIVRE", "pt_acf", "Bíblia Sagrada (BLIVRE)"],
    ["NVA", "pt_ara", "Bíblia Sagrada (NVA)"],
  ]) {
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const page = await openBibleTab(browser, server);
      times.push(await timeButton(page, label, bookListOf(chunk, heading)));
      await page.close();
    }
    report(`first open of ${label} to its book list`, times);
  }
}

async function benchSwitch(browser, server) {
  const page = await openBibleTab(browser, server);
  await page.getByRole("button", { name: "João 21 cap." }).click();
  await page.getByRole("button", { name: "3", exact: true }).click();
  await page.getByTestId("bible-verses").getByRole("button", { name: "Versículo 16" }).waitFor();
  // The switch is done when the store names the version, the chapter's text
  // changed and the verse grid is drawn again under the same heading.
  const switched = `() => {
    const s = window.__orvalenHarness.stores.bible.getState();
    return s.bibleVersion === window.__version && s.selectedBibleSong.content !== window.__before &&
      document.querySelector("[data-testid=bible-panel] [role=status]") === null &&
      document.querySelector("[data-testid=bible-heading]").textContent === "João 3" &&
      document.querySelector("[data-testid=bible-verses]") !== null;
  }`;
  const mark = (version) =>
    page.evaluate((version) => {
      window.__version = version;
      window.__before = window.__orvalenHarness.stores.bible.getState().selectedBibleSong.content;
    }, version);
  await mark("ARA");
  const first = await timeButton(page, "NVA", switched);
  console.log(`first switch to NVA with João 3 open (its chunk not loaded yet): ${first.toFixed(1)}ms`);
  // Both texts are loaded now: the figures are the switch, not the first parse.
  const times = [];
  for (let i = 0; i < RUNS * 4; i++) {
    const [label, version] = i % 2 === 0 ? ["ARC 1911", "ARC"] : ["NVA", "ARA"];
    await mark(version);
    times.push(await timeButton(page, label, switched));
  }
  report("switch translation with João 3 open (both loaded)", times);
  await page.close();
}

async function benchClock(browser, server) {
  const page = await openConsole(browser.context, server.url, {
    monitors: [HDMI],
    setup: (fake) => {
      window.__sends = [];
      fake.answer("project_slide", (args) => {
        if (args.itemType === "clock") window.__sends.push({ at: Date.now(), text: args.content });
        return null;
      });
    },
  });
  await page.click("[data-tab=clock]");
  await page.getByTestId("clock-screen").getByRole("button", { name: "Projetar", exact: true }).click();
  console.log(`clock: measuring for ${CLOCK_MINUTES} min…`);
  await page.waitForTimeout(CLOCK_MINUTES * 60_000 + 500);
  const sends = await page.evaluate(() => window.__sends);
  await page.close();

  const pad = (n) => String(n).padStart(2, "0");
  const textAt = (ms) => {
    const d = new Date(ms);
    return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  };
  // The first slide goes out at the click; the ticks after it are measured.
  const ticks = sends.slice(1);
  const start = ticks[0]?.at ?? 0;
  for (let minute = 0; minute < CLOCK_MINUTES; minute++) {
    const inMinute = ticks.filter((t) => t.at - start >= minute * 60_000 && t.at - start < (minute + 1) * 60_000);
    if (inMinute.length === 0) continue;
    // How far past the boundary of the second it shows each slide left; a
    // slide that shows another second than the one it was sent in counts as
    // that far off.
    const offsets = inMinute.map((t) => t.at - Date.parse(`${new Date(t.at).toDateString()} ${t.text}`));
    const wrong = inMinute.filter((t) => textAt(t.at) !== t.text).length;
    console.log(
      `clock minute ${minute + 1}: slides=${inMinute.length} offset from the second shown p50=${pct(offsets, 50).toFixed(0)}ms max=${Math.max(...offsets).toFixed(0)}ms, showing another second=${wrong}`,
    );
  }
  const gaps = ticks.slice(1).map((t, i) => t.at - ticks[i].at);
  if (gaps.length > 0) report("clock: time between slides", gaps);
}

const server = await startServer(DIST);
const browser = await launchBrowser();
try {
  if (options.only !== "clock") {
    await benchFirstOpen(browser, server);
    await benchSwitch(browser, server);
  }
  if (options.only !== "bible") await benchClock(browser, server);
} finally {
  await browser.close();
  await server.close();
}
