// The projection page's handshake: the stored slide before "ready", one ready,
// acknowledgements in commit order, and forwarded keys.
import { it } from "node:test";
import assert from "node:assert/strict";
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
