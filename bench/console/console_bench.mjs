// The songs tab's speed in Chromium against the fake bridge with a library of
// 10 000 songs (the search answers in the page, so the figures are the page's own):
//  - search: last key press to the list redrawn with the new results, minus the 300 ms pause;
//  - scroll: frame times while the list is scrolled from top to bottom, pages loading on the way;
//  - start: navigation start to the frame's navigation rail in the document.
// Run after `npm run test:browser` built web/test-dist: node bench/console/console_bench.mjs [runs]
import { launchBrowser, openConsole, song, startServer } from "../../web/tests-browser/support.mjs";
import { report } from "../support/stats.mjs";

const RUNS = Number(process.argv[2] ?? 30);
const WORDS = ["Senhor", "graça", "cruz", "glória", "alegria", "Jesus", "amor", "fé", "louvor", "paz", "vitória", "rocha"];
const library = Array.from({ length: 10_000 }, (_, i) =>
  song(i + 1, `${WORDS[i % 12]} ${WORDS[(i * 7) % 12]} ${i + 1}`, { collection: ["CIA", "Avulsos", "Coletânea"][i % 3] }),
);


const server = await startServer();
const browser = await launchBrowser();
try {
  const starts = [];
  for (let i = 0; i < 5; i++) {
    const page = await openConsole(browser.context, server.url, {
      library,
      // Runs before the page renders: notes when the frame's rail first exists.
      setup: () => {
        new MutationObserver((_, observer) => {
          if (document.querySelector("nav[aria-label=Navegação]")) {
            window.__frameAt = performance.now();
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      },
    });
    starts.push(await page.evaluate(() => window.__frameAt));
    await page.close();
  }
  report("navigation start to the frame", starts);

  const page = await openConsole(browser.context, server.url, { library });
  const box = page.getByRole("searchbox", { name: "Buscar louvor", exact: true });
  const searches = [];
  for (let i = 0; i < RUNS; i++) {
    const query = `${WORDS[i % 12].slice(0, 4)} ${i % 2 ? "" : WORDS[(i + 3) % 12].slice(0, 2)}`.trim();
    await box.fill("");
    await page.waitForTimeout(400);
    await page.evaluate(() => {
      window.__redrawn = new Promise((resolve) => {
        const list = document.querySelector("[data-testid=song-count]");
        new MutationObserver(() => requestAnimationFrame(() => resolve(performance.now()))).observe(list, { childList: true, characterData: true, subtree: true });
      });
      document.addEventListener("keydown", () => (window.__lastKey = performance.now()), { capture: true });
    });
    await box.pressSequentially(query, { delay: 30 });
    const elapsed = await page.evaluate(async () => (await window.__redrawn) - window.__lastKey);
    searches.push(elapsed - 300);
  }
  report("search redraw beyond the pause", searches);

  await box.fill("");
  await page.waitForTimeout(600);
  const frames = await page.evaluate(async () => {
    const list = document.querySelector("[data-testid=song-list]");
    const times = [];
    let last = performance.now();
    let done = false;
    const tick = (t) => {
      times.push(t - last);
      last = t;
      if (!done) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const start = performance.now();
    while (performance.now() - start < 20_000) {
      list.scrollTop += 400;
      await new Promise((r) => requestAnimationFrame(r));
      const count = document.querySelector("[data-testid=song-count]").textContent;
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 2 && !count.startsWith("Exibindo")) break;
    }
    done = true;
    return { times: times.slice(1), rows: document.querySelectorAll("[data-testid=song-list] [role=listitem]").length };
  });
  report("scroll frame time", frames.times);
  console.log(`rows in the document at the end of the list: ${frames.rows}`);
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
