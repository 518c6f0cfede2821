// The phone page's speed in Chromium at 390 × 844 with the CPU slowed four
// times (DevTools throttling), against the real server for phones on loopback
// and its console stand-in, which acknowledges every command at once:
//  - load: navigation start to the login screen's "Entrar" in the document, fresh storage each run;
//  - next: a tap on "Próximo" (or "Anterior") to the preview drawn with the new slide;
//  - snapshot: frame times while a snapshot of about 64 KiB arrives and is drawn.
// Run after `npm run test:browser` built web/test-dist and CMake built
// remote_page_server: node bench/remote/phone_page_bench.mjs [taps] [CPU slow-down, default 4]
import { PHONE, launchBrowser, startPageServer } from "../../web/tests-browser/support.mjs";
import { report } from "../support/stats.mjs";

const TAPS = Number(process.argv[2] ?? 60);
const THROTTLE = Number(process.argv[3] ?? 4);


async function throttledPage(context) {
  const page = await context.newPage();
  await page.setViewportSize(PHONE);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: THROTTLE });
  return page;
}

/** The longest frame of each of ten snapshots, from the publish until 500 ms after it is drawn. */
async function frameTimes(page, publish, arrived) {
  const worst = [];
  for (let turn = 0; turn < 10; turn++) {
    await page.evaluate((arrived) => {
      const frames = [];
      let last = performance.now();
      let running = true;
      const tick = (now) => {
        frames.push(now - last);
        last = now;
        if (running) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      // The page's policy forbids eval: the test is one of two, by kind.
      const done = () =>
        arrived.strip !== undefined
          ? document.querySelectorAll("button[aria-label^='Estrofe ']").length === arrived.strip
          : !!document.querySelector("[data-preview-stage]")?.textContent.includes(arrived.text);
      window.__frames = new Promise((resolve, reject) => {
        const give_up = setTimeout(() => reject(new Error("the snapshot was not drawn within 10 s")), 10_000);
        const poll = () => {
          if (!done()) return void setTimeout(poll, 5);
          clearTimeout(give_up);
          setTimeout(() => {
            running = false;
            resolve(frames);
          }, 500);
        };
        poll();
      });
    }, arrived(turn));
    publish();
    const frames = await page.evaluate(() => window.__frames);
    worst.push(Math.max(...frames.slice(1)));
  }
  return worst;
}

const server = await startPageServer();
const browser = await launchBrowser();
try {
  const loads = [];
  for (let i = 0; i < 10; i++) {
    const page = await throttledPage(browser.context);
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Entrar");
        if (button) {
          window.__loginAt = performance.now();
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${server.base}/`);
    await page.waitForFunction(() => window.__loginAt !== undefined);
    loads.push(await page.evaluate(() => window.__loginAt));
    await page.evaluate(() => localStorage.clear());
    await page.close();
  }
  report(`load to login screen (${THROTTLE}x CPU)`, loads);

  const page = await throttledPage(browser.context);
  await page.goto(server.info.url);
  await page.getByRole("tab", { name: /Louvores/ }).click();
  await page.getByLabel("Buscar louvor").fill("grande");
  await page.getByRole("button", { name: /Grande é o Senhor/ }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Projetar" }).click();
  await page.getByRole("img", { name: "Prévia: Grande é o Senhor" }).waitFor();
  // Clicks are swallowed for 400 ms after a song is confirmed.
  await page.waitForTimeout(500);

  const taps = [];
  for (let i = 0; i < TAPS; i++) {
    // Forward through the song's slides, then back, never off its ends.
    const index = await page.evaluate(() =>
      [...document.querySelectorAll("button[aria-label^='Estrofe ']")].findIndex((b) => b.getAttribute("aria-current") === "true"),
    );
    const forward = Math.floor(i / 3) % 2 === 0 ? index < 3 : index === 0;
    await page.evaluate(() => {
      const box = document.querySelector("[role=img][aria-label^='Prévia']");
      const before = box.querySelector("[data-slide-layer=content]")?.textContent;
      window.__drawn = new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error("the preview did not change within 5 s")), 5000);
        new MutationObserver((_, observer) => {
          const now = box.querySelector("[data-slide-layer=content]")?.textContent;
          if (now !== undefined && now !== before) {
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now()));
          }
        }).observe(box, { childList: true, subtree: true, characterData: true });
      });
      document.addEventListener("pointerdown", () => (window.__tapAt = performance.now()), { capture: true, once: true });
    });
    await page.getByRole("button", { name: forward ? /Próximo/ : /Anterior/ }).click();
    taps.push(await page.evaluate(async () => (await window.__drawn) - window.__tapAt));
    await page.waitForTimeout(120);
  }
  report(`tap to preview (${THROTTLE}x CPU)`, taps);

  // A long item (150 slides) and a long playlist: the preview's strip redrawn.
  report(
    `longest frame around a 64 KiB snapshot, long item (${THROTTLE}x CPU)`,
    await frameTimes(page, () => server.publish("large"), (turn) => ({ strip: 150 + (turn % 2) })),
  );
  // The worst case: all 64 KiB in the slide on screen, one unbroken word that the renderer fits.
  report(
    `longest frame around a 64 KiB snapshot, 64 KiB slide text (${THROTTLE}x CPU)`,
    await frameTimes(page, () => server.publish("large-slide"), (turn) => ({ text: (turn % 2 ? "y" : "x").repeat(1000) })),
  );
} finally {
  await browser.close();
  await server.close();
}
