// Song audio in Chromium against the fake bridge: a generated two-second WAV
// plays and pauses, and its end closes the projection when the setting is on.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { DIST, callsOf, openConsole, sharedBrowser, song } from "./support.mjs";

const env = sharedBrowser();

/** A mono 8 kHz 16-bit WAV of a quiet tone. */
function wav(seconds) {
  const rate = 8000;
  const samples = rate * seconds;
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write("RIFF", 0);
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write("WAVEfmt ", 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write("data", 36);
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) buf.writeInt16LE(Math.round(2000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return buf;
}

describe("now-playing bar", () => {
  it("plays, pauses, and the end closes the projection when the setting is on", async () => {
    const file = join(DIST, "teste-audio.wav");
    writeFileSync(file, wav(2));
    try {
      const tone = song(7, "Hino com Áudio", { audioUrl: `${env.server.url}/teste-audio.wav` });
      const page = await openConsole(env.browser.context, env.server.url, { library: [tone] });
      page.errors = [];
      page.on("pageerror", (e) => page.errors.push(e.message));
      await page.evaluate((s) => window.__orvalenHarness.stores.songs.getState().setSelectedSong(s), tone);
      const bar = page.getByTestId("now-playing");
      await bar.getByRole("button", { name: 'Ir para "Hino com Áudio"' }).waitFor();
      assert.deepEqual(await bar.locator("span.font-mono").allTextContents(), ["0:00", "0:00"]);

      await bar.getByRole("button", { name: "Reproduzir" }).click();
      await bar.getByRole("button", { name: "Pausar" }).waitFor();
      assert.equal(await bar.locator("span.font-mono").last().textContent(), "0:02");
      assert.equal(await bar.getByRole("slider", { name: "Progresso do áudio" }).getAttribute("aria-valuemax"), "2");
      await bar.getByRole("button", { name: "Pausar" }).click();
      await bar.getByRole("button", { name: "Reproduzir" }).waitFor();
      const downloads = (await callsOf(page, "download_audio")).map((a) => a.audioUrl);
      assert.deepEqual(downloads, [tone.audioUrl]);

      // A projection runs; the audio's end closes it.
      await page.evaluate(() => window.__orvalenHarness.stores.projection.setState({ isProjecting: true }));
      await page.getByRole("slider", { name: "Progresso do áudio" }).press("Home");
      await bar.getByRole("button", { name: "Reproduzir" }).click();
      await page.waitForFunction(() => !window.__orvalenHarness.stores.projection.getState().isProjecting, null, { timeout: 10_000 });
      assert.equal((await callsOf(page, "close_projection")).length, 1);
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      rmSync(file, { force: true });
    }
  });
});
