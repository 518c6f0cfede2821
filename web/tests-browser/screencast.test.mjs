// Records the projection page's frames (CDP screencast) while it goes from a
// song to a Bible passage to a gallery image: no frame may be empty or black.
import { it } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { decodePng, encodePng } from "../scripts/png.mjs";
import { artifactPath, openProjection, payload, sharedBrowser, show } from "./support.mjs";

function photoBase64() {
  const w = 640;
  const h = 360;
  const px = new Float32Array(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      px[i] = 0.9;
      px[i + 1] = 0.5 + 0.4 * Math.sin(x / 40);
      px[i + 2] = y / h;
      px[i + 3] = 1;
    }
  return encodePng(w, h, px, false).toString("base64");
}

/** Share of near-black pixels and the spread of brightness of one frame. */
function frameStats(png) {
  const { width, height, channels, data } = decodePng(png);
  let dark = 0;
  let sum = 0;
  let sumSq = 0;
  const n = width * height;
  for (let i = 0; i < n; i++) {
    const o = i * channels;
    const l = 0.2126 * data[o] + 0.7152 * data[o + 1] + 0.0722 * data[o + 2];
    if (l < 8) dark++;
    sum += l;
    sumSq += l * l;
  }
  const mean = sum / n;
  return { darkShare: dark / n, spread: Math.sqrt(Math.max(0, sumSq / n - mean * mean)), mean };
}

const env = sharedBrowser();

it("every frame between slides has content", async () => {
  const page = await openProjection(env.browser.context, env.server.url, {
    files: { "/home/u/.orvalen/images/foto.png": photoBase64() },
    readDelayMs: 150,
  });
  const song = payload({ title: "Alfa", content: "PRIMEIRA LINHA<br />SEGUNDA LINHA", background: "/backgrounds/bg-song.png", token: 1 });
  await show(page, song);
  // The page was black before its first slide; recording starts once that slide
  // is on screen (a screenshot makes the compositor produce the frame).
  const first = frameStats(await page.screenshot());
  assert.ok(first.darkShare <= 0.95 && first.spread >= 2, "the first slide is not drawn");

  const cdp = await page.context().newCDPSession(page);
  const frames = [];
  cdp.on("Page.screencastFrame", (frame) => {
    frames.push(Buffer.from(frame.data, "base64"));
    cdp.send("Page.screencastFrameAck", { sessionId: frame.sessionId }).catch(() => {});
  });
  await cdp.send("Page.startScreencast", { format: "png", maxWidth: 480, maxHeight: 270, everyNthFrame: 1 });

  const steps = [
    payload({ item_type: "song", title: "", content: "TERCEIRA LINHA", background: "/backgrounds/bg-song-body.png", token: 2 }),
    payload({ item_type: "bible", title: "João 3:16", content: "<br />Porque Deus amou o mundo", background: "/backgrounds/bg-bible.png", lyrics_size: 64, token: 3 }),
    payload({ item_type: "image", is_image: true, image_path: "/home/u/.orvalen/images/foto.png", title: "", content: "", transition: "fade", token: 4 }),
    payload({ item_type: "song", title: "Beta", content: "OUTRA LINHA", background: "/backgrounds/bg-song.png", token: 5 }),
  ];
  for (const step of steps) {
    await show(page, step);
    // Let a few frames of each slide be captured.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
  }
  await page.waitForSelector('[data-slide-layer="title"]');
  await cdp.send("Page.stopScreencast");

  assert.ok(frames.length >= steps.length, `only ${frames.length} frames captured`);
  frames.forEach((png, i) => {
    const stats = frameStats(png);
    if (stats.darkShare > 0.95 || stats.spread < 2) writeFileSync(artifactPath(`screencast-bad-${i}.png`), png);
    assert.ok(stats.darkShare <= 0.95, `frame ${i} is black (${(stats.darkShare * 100).toFixed(1)} % dark)`);
    assert.ok(stats.spread >= 2, `frame ${i} is empty (brightness spread ${stats.spread.toFixed(2)})`);
  });
  writeFileSync(artifactPath("screencast-last.png"), frames.at(-1));
  await page.close();
});
