// The subtitle font size measured in Chromium against what the renderer draws:
// the measuring page is narrower than the slide, as a console window usually is
// narrower than the projector.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openProjection, startServer } from "./support.mjs";

const STEP = 1.98;
const LINE = "E MUI DIGNO DE LOUVOR NA CIDADE DO NOSSO DEUS NO SEU SANTO MONTE";
const SHORT = "GRANDE É O SENHOR<br />E MUI DIGNO";

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await openProjection(browser.context, server.url);
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.evaluate(() => Promise.all(["100 66px Inter", "700 66px Inter"].map((f) => document.fonts.load(f))));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const measure = (input) => page.evaluate((input) => window.__orvalenHarness.subtitleFontSize(input), input);

const measuringBoxes = () =>
  page.evaluate(() => [...document.body.children].filter((el) => el.style.left === "-9999px").length);

/** For each slide: does the renderer, drawing it at `size` on a width × height slide, keep it inside the padded box? */
function rendererFits(slides, size, width, height) {
  return page.evaluate(
    ({ slides, size, width, height }) => {
      const fits = slides.map((content) => {
        window.__orvalenHarness.renderSlide(
          {
            title: "",
            content,
            background: null,
            item_type: "song",
            projection_mode: "subtitle",
            lyrics_size: size,
            lyrics_area: { top: 0, left: 0, width: 100, height: 100 },
          },
          width,
          height,
        );
        const box = document.querySelector('[data-harness-slide] [data-slide-layer="content"]');
        const style = getComputedStyle(box);
        const outer = box.getBoundingClientRect();
        const text = box.firstElementChild.getBoundingClientRect();
        const e = 0.01;
        return (
          text.top >= outer.top + parseFloat(style.paddingTop) - e &&
          text.bottom <= outer.bottom - parseFloat(style.paddingBottom) + e &&
          text.left >= outer.left + parseFloat(style.paddingLeft) - e &&
          text.right <= outer.right - parseFloat(style.paddingRight) + e
        );
      });
      window.__orvalenHarness.unmountSlide();
      return fits;
    },
    { slides, size, width, height },
  );
}

describe("subtitle font size", () => {
  it("is 66 without slides or without a positive size", async () => {
    const rows = [
      { slides: [], width: 1920, height: 1080 },
      { slides: [LINE], width: 0, height: 1080 },
      { slides: [LINE], width: 1920, height: 0 },
      { slides: [LINE], width: -1, height: 1080 },
      { slides: [LINE], width: Number.NaN, height: 1080 },
    ];
    for (const row of rows) assert.equal(await measure(row), 66, JSON.stringify(row));
  });

  it("keeps 66 when every slide fits", async () => {
    assert.equal(await measure({ slides: [SHORT, "AMÉM"], width: 1920, height: 1080 }), 66);
  });

  const SHRINKING = [
    { name: "a line too wide", slides: [LINE], width: 1920, height: 1080 },
    { name: "a line too wide on a small slide", slides: [LINE], width: 1024, height: 576 },
    { name: "too many lines for the height", slides: ["A<br />B<br />C<br />D<br />E"], width: 1920, height: 300 },
    { name: "the worst of several slides", slides: [SHORT, LINE, "AMÉM"], width: 1920, height: 1080 },
  ];
  for (const c of SHRINKING) {
    it(`shrinks in steps to the largest size the renderer keeps inside the box: ${c.name}`, async () => {
      const size = await measure(c);
      assert.ok(size < 66, `size ${size}`);
      const steps = (66 - size) / STEP;
      assert.ok(Math.abs(steps - Math.round(steps)) < 1e-6, `size ${size} is not 66 less whole steps`);
      assert.deepEqual(await rendererFits(c.slides, size, c.width, c.height), c.slides.map(() => true), "drawn at the size");
      const bigger = await rendererFits(c.slides, size + STEP, c.width, c.height);
      assert.ok(bigger.includes(false), "one step larger still fits");
    });
  }

  it("takes the smallest size over all slides", async () => {
    const alone = await measure({ slides: [LINE], width: 1920, height: 1080 });
    assert.equal(await measure({ slides: [SHORT, LINE, "AMÉM"], width: 1920, height: 1080 }), alone);
  });

  it("stops at the first step below 8 px, 6.6, for text that never fits", async () => {
    const size = await measure({ slides: [LINE.repeat(12)], width: 1920, height: 1080 });
    assert.ok(Math.abs(size - (66 - 30 * STEP)) < 1e-6, `size ${size}`);
  });

  it("measures again on a new width or weight and removes its box when it goes away", async () => {
    await page.evaluate(() => window.__orvalenHarness.unmountSubtitleFontSize());
    assert.equal(await measuringBoxes(), 0);
    const wide = await measure({ slides: [LINE], width: 1920, height: 1080 });
    const narrow = await measure({ slides: [LINE], width: 1280, height: 720 });
    const light = await measure({ slides: [LINE], width: 1280, height: 720, weight: "100" });
    assert.ok(narrow < wide, `${narrow} < ${wide}`);
    assert.ok(light > narrow, `${light} > ${narrow}`);
    assert.equal(await measuringBoxes(), 1);
    await page.evaluate(() => window.__orvalenHarness.unmountSubtitleFontSize());
    assert.equal(await measuringBoxes(), 0);
  });
});
