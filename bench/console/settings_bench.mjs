// The settings tab's speed in Chromium against the fake bridge with 2 000
// system fonts (the font list answers in the page, so the figures are the page's own):
//  - open: the click on "Opções" to the first frame with the tab drawn, fonts loaded;
//  - font popup: the click on a font field to the first frame with the popup, and the
//    frame times while a filter is typed into it and while its list is scrolled;
//  - area drag: frame times while a rectangle is dragged in the area editor.
// Run after `npm run test:browser` built web/test-dist: node bench/console/settings_bench.mjs [runs]
import { launchBrowser, openConsole, startServer } from "../../web/tests-browser/support.mjs";
import { report } from "../support/stats.mjs";

const RUNS = Number(process.argv[2] ?? 20);
const FONTS = Array.from({ length: 2000 }, (_, i) => `Família ${String(i).padStart(4, "0")} ${["Sans", "Serif", "Mono", "Display"][i % 4]}`);
const HDMI = { name: "HDMI-1", label: "HDMI-1", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 };


/** Frame-to-frame times while `work` runs in the page. */
const FRAMES = `async (work) => {
  const times = [];
  let last = performance.now();
  let done = false;
  const tick = (t) => { times.push(t - last); last = t; if (!done) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  await work();
  done = true;
  return times.slice(1);
}`;

const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await openConsole(browser.context, server.url, {
    monitors: [HDMI],
    viewport: { width: 1600, height: 900 },
    setupArg: FONTS,
    setup: (fake, fonts) => fake.answer("list_system_fonts", () => fonts),
  });
  await page.evaluate(`window.__frames = ${FRAMES}`);

  const opens = [];
  for (let i = 0; i < RUNS; i++) {
    await page.click("[data-tab=songs]");
    await page.waitForSelector("[data-testid=monitor-select]");
    const elapsed = await page.evaluate(async () => {
      const start = performance.now();
      document.querySelector("[data-tab=settings]").click();
      while (!document.querySelector("[data-testid=settings-column]")) {
        await new Promise((r) => setTimeout(r, 0));
      }
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - start;
    });
    opens.push(elapsed);
  }
  report("settings tab open (2000 fonts)", opens);

  const field = page.getByRole("button", { name: "Família da Fonte" }).first();
  const popupOpens = [];
  const typing = [];
  const scrolling = [];
  let rendered = 0;
  for (let i = 0; i < Math.max(3, Math.round(RUNS / 4)); i++) {
    popupOpens.push(
      await page.evaluate(async () => {
        const start = performance.now();
        document.querySelector("[data-testid=settings-column] button[id$='-font']").click();
        while (!document.querySelector("[data-font-popup] [data-font-option]")) await new Promise((r) => setTimeout(r, 0));
        await new Promise((r) => requestAnimationFrame(r));
        return performance.now() - start;
      }),
    );
    rendered = Math.max(rendered, await page.locator("[data-font-option]").count());
    const search = page.getByPlaceholder("Buscar fonte...");
    const frames = page.evaluate(() =>
      window.__frames(async () => {
        await new Promise((r) => setTimeout(r, 1500));
      }),
    );
    await search.pressSequentially("família 1 sans", { delay: 60 });
    typing.push(...(await frames));
    await search.fill("");
    scrolling.push(
      ...(await page.evaluate(() =>
        window.__frames(async () => {
          const list = document.querySelector("[data-font-popup] [role=listbox]");
          for (let k = 0; k < 120; k++) {
            list.scrollTop += 300;
            await new Promise((r) => requestAnimationFrame(r));
          }
        }),
      )),
    );
    rendered = Math.max(rendered, await page.locator("[data-font-option]").count());
    await page.keyboard.press("Escape");
    await field.waitFor();
  }
  report("font popup open", popupOpens);
  report("frame times while typing a filter", typing);
  report("frame times while scrolling 2000 fonts", scrolling);
  console.log(`font entries rendered at most: ${rendered}`);

  await page.getByRole("button", { name: "Selecionar área do título" }).click();
  const surface = await page.locator("[data-area-surface]").boundingBox();
  const drags = [];
  for (let i = 0; i < 5; i++) {
    const frames = page.evaluate(() => window.__frames(() => new Promise((r) => setTimeout(r, 1200))));
    await page.mouse.move(surface.x + surface.width * 0.5, surface.y + surface.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(surface.x + surface.width * 0.9, surface.y + surface.height * 0.85, { steps: 60 });
    await page.mouse.up();
    drags.push(...(await frames));
  }
  report("frame times while dragging an area", drags);
} finally {
  await browser.close();
  await server.close();
}
