// The projection page's handshake: the stored slide before "ready", one ready,
// acknowledgements in commit order, and forwarded keys; after a stop, nothing of
// the stopped projection comes back on screen.
import { it } from "node:test";
import assert from "node:assert/strict";
import { decodePng, encodePng } from "../scripts/png.mjs";
import { openProjection, payload, sharedBrowser } from "./support.mjs";

const env = sharedBrowser();

it("shows the stored slide before it says ready, and says ready once", async () => {
  const stored = payload({ title: "Guardado", content: "SLIDE GUARDADO", background: "/backgrounds/bg-song.png" });
  const page = await env.browser.context.newPage();
  await page.addInitScript((stored) => {
    window.__ORVALEN_FAKE_SETUP__ = (fake) => {
      fake.answer("get_current_slide", stored);
      fake.answer("plugin:event|emit", (args) => {
        if (args.event === "projection-ready") {
          window.__textAtReady = document.querySelector('[data-slide-layer="content"]')?.textContent ?? null;
        }
        return null;
      });
    };
  }, stored);
  await page.goto(`${env.server.url}/index.html#/projection`);
  await page.waitForFunction(() => window.__ORVALEN_FAKE__?.emitted("projection-ready").length === 1);
  // Both the animation frames and the 200 ms timer have had their turn by now.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
  assert.equal(await page.evaluate(() => window.__ORVALEN_FAKE__.emitted("projection-ready").length), 1);
  assert.equal(await page.evaluate(() => window.__textAtReady), "SLIDE GUARDADO");
  await page.close();
});

it("acknowledges tokens in commit order and ignores payloads without one", async () => {
  const page = await openProjection(env.browser.context, env.server.url);
  await page.evaluate(
    ([a, b, c]) => {
      const fake = window.__ORVALEN_FAKE__;
      fake.emitNative("update_projection", a);
      fake.emitNative("update_projection", b);
      fake.emitNative("update_projection", c);
    },
    [
      payload({ content: "CINCO", background: "/backgrounds/bg-song.png", token: 5 }),
      payload({ content: "SEIS", background: "/backgrounds/bg-bible.png", item_type: "bible", token: 6 }),
      payload({ content: "SEM TOKEN", background: "/backgrounds/bg-song-body.png" }),
    ],
  );
  await page.waitForFunction(() => document.querySelector('[data-slide-layer="content"]')?.textContent === "SEM TOKEN");
  assert.deepEqual(await page.evaluate(() => window.__ORVALEN_FAKE__.emitted("projection-painted")), [{ token: 5 }, { token: 6 }]);
  await page.close();
});

it("draws itself black before it answers a clear, and the next slide ends the blank", async () => {
  const page = await openProjection(env.browser.context, env.server.url);
  await page.evaluate((p) => window.__ORVALEN_FAKE__.emitNative("update_projection", p), payload({ content: "ANTES", token: 1 }));
  await page.waitForFunction(() => document.querySelector('[data-slide-layer="content"]')?.textContent === "ANTES");
  await page.evaluate(() => window.__ORVALEN_FAKE__.emitNative("projection-clear", { token: 2 }));
  await page.waitForFunction(() => window.__ORVALEN_FAKE__.emitted("projection-cleared").length === 1);
  assert.deepEqual(await page.evaluate(() => window.__ORVALEN_FAKE__.emitted("projection-cleared")), [{ token: 2 }]);
  assert.equal(await page.evaluate(() => document.querySelector('[data-slide-layer="content"]')), null);
  assert.notEqual(await page.evaluate(() => document.querySelector('[data-projection="blank"]')), null);
  await page.evaluate((p) => window.__ORVALEN_FAKE__.emitNative("update_projection", p), payload({ content: "DEPOIS", token: 3 }));
  await page.waitForFunction(() => document.querySelector('[data-slide-layer="content"]')?.textContent === "DEPOIS");
  assert.equal(await page.evaluate(() => document.querySelector('[data-projection="blank"]')), null);
  await page.close();
});

/** A 16 × 9 picture of one colour ([r, g, b] in 0..1), as base64 PNG bytes. */
function plainPicture([r, g, b]) {
  const rgba = new Float32Array(16 * 9 * 4);
  for (let i = 0; i < rgba.length; i += 4) rgba.set([r, g, b, 1], i);
  return encodePng(16, 9, rgba, false).toString("base64");
}

/** The colour of the middle of the page as the screen shows it. */
async function middleColour(page) {
  const png = await page.screenshot({ clip: { x: 960, y: 540, width: 1, height: 1 } });
  const { data } = decodePng(png);
  return [data[0], data[1], data[2]];
}

it("starts the picture after a stop from black: the stopped picture never shows again", async () => {
  const RED = "/home/u/.orvalen/images/vermelha.png";
  const BLUE = "/home/u/.orvalen/images/azul.png";
  // Every file takes a while to read, as a photo on a slow disk does.
  const page = await openProjection(env.browser.context, env.server.url, {
    files: { [RED]: plainPicture([1, 0, 0]), [BLUE]: plainPicture([0, 0, 1]) },
    readDelayMs: 500,
  });
  const picture = (path, token) => payload({ item_type: "image", is_image: true, image_path: path, transition: "fade", token });
  await page.evaluate((p) => window.__ORVALEN_FAKE__.emitNative("update_projection", p), picture(RED, 1));
  const isRed = ([r, g, b]) => r > 200 && g < 40 && b < 40;
  for (let i = 0; i < 100 && !isRed(await middleColour(page)); i++) await page.waitForTimeout(20);
  assert.ok(isRed(await middleColour(page)), "the first picture never showed");

  await page.evaluate(() => window.__ORVALEN_FAKE__.emitNative("projection-clear", { token: 2 }));
  await page.waitForFunction(() => window.__ORVALEN_FAKE__.emitted("projection-cleared").length === 1);

  // The next slideshow, with the fade: black while its picture is read, then
  // the picture, and never a trace of red.
  await page.evaluate((p) => window.__ORVALEN_FAKE__.emitNative("update_projection", p), picture(BLUE, 3));
  const seen = [];
  const started = Date.now();
  while (Date.now() - started < 1800) seen.push(await middleColour(page));
  const reddish = seen.filter(([r]) => r > 40);
  assert.deepEqual(reddish, [], `the stopped picture showed in ${reddish.length} of ${seen.length} looks`);
  assert.deepEqual(seen[0], [0, 0, 0], "the next projection starts from black");
  const last = seen.at(-1);
  assert.ok(last[2] > 200 && last[0] < 40, `the new picture is not on screen: ${last}`);
  await page.close();
});

it("forwards navigation keys and suppresses their default", async () => {
  const page = await openProjection(env.browser.context, env.server.url);
  for (const key of ["Space", "Enter", "PageDown", "ArrowRight", "Escape", "a"]) await page.keyboard.press(key);
  const keys = await page.evaluate(() => window.__ORVALEN_FAKE__.emitted("projection-key-press").map((e) => e.key));
  assert.deepEqual(keys, [" ", "Enter", "PageDown", "ArrowRight", "Escape"]);
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.close();
});

it("keeps drawing after one payload fails to commit", async () => {
  const page = await openProjection(env.browser.context, env.server.url);
  // The commit records its paint timing through requestAnimationFrame; make that fail once.
  await page.evaluate(() => {
    const original = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => {
      window.requestAnimationFrame = original;
      throw new Error("quadro indisponível");
    };
  });
  await page.evaluate(
    ([a, b]) => {
      const fake = window.__ORVALEN_FAKE__;
      fake.emitNative("update_projection", a);
      fake.emitNative("update_projection", b);
    },
    [payload({ content: "FALHA", token: 1 }), payload({ content: "SEGUINTE", token: 2 })],
  );
  await page.waitForFunction(() => window.__ORVALEN_FAKE__.emitted("projection-painted").some((e) => e.token === 2), null, {
    timeout: 3000,
  });
  assert.equal(await page.$eval('[data-slide-layer="content"]', (el) => el.textContent), "SEGUINTE");
  await page.close();
});
