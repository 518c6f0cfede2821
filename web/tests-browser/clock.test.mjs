// The clock screen in Chromium against the fake bridge, on the page's own
// clock: press and hold, the projected clock each second, a paused and a
// finished timer sending nothing.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openConsole, sharedBrowser } from "./support.mjs";
import { decodePng } from "../scripts/png.mjs";

const HDMI = { name: "HDMI-1", label: "HDMI-1 (1920×1080)", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 };

const env = sharedBrowser();


const slides = (page) =>
  page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("project_slide").filter((a) => a.itemType === "clock").map((a) => [a.content, a.isFinished]));

describe("clock screen", () => {
  it("holding Aumentar Segundos for one second steps once, then every 150 ms from 400 ms", async () => {
    const page = await openConsole(env.browser.context, env.server.url, { monitors: [HDMI] });
    await page.clock.install({ time: new Date(2026, 11, 17, 19, 0, 0) });
    await page.clock.pauseAt(new Date(2026, 11, 17, 19, 0, 1));
    await page.click("[data-tab=clock]");
    const screen = page.getByTestId("clock-screen");
    await screen.getByRole("heading", { name: "Relógio / Timer" }).waitFor();
    await screen.getByText("Projete a hora atual ou um timer configurável na tela de projeção.", { exact: true }).waitFor();
    assert.deepEqual(await screen.getByRole("tab").allTextContents(), ["Hora Atual", "Timer"]);
    await screen.getByText("Horário do sistema", { exact: true }).waitFor();
    await screen.getByRole("tab", { name: "Timer" }).click();
    assert.equal(await screen.getByRole("tab", { name: "Timer" }).getAttribute("aria-selected"), "true");
    assert.equal(await screen.getByRole("button", { name: "Projetar" }).isDisabled(), true);
    assert.equal(await screen.getByRole("button", { name: "Diminuir Segundos" }).isDisabled(), true);

    // The fields have their own ▲/▼ buttons: hovering one shows no second pair from the engine.
    const field = screen.getByRole("spinbutton", { name: "Segundos" });
    const box = await field.boundingBox();
    const edge = { x: box.x + box.width - 24, y: box.y, width: 24, height: box.height };
    await page.mouse.move(0, 0);
    const still = decodePng(await page.screenshot({ clip: edge }));
    await field.hover();
    const hovered = decodePng(await page.screenshot({ clip: edge }));
    // A pair of arrows changes well over a hundred pixels; a hover's anti-aliasing a handful.
    let changed = 0;
    for (let i = 0; i < still.data.length; i += still.channels) {
      if (Math.abs(still.data[i] - hovered.data[i]) + Math.abs(still.data[i + 1] - hovered.data[i + 1]) + Math.abs(still.data[i + 2] - hovered.data[i + 2]) > 60) changed++;
    }
    assert.ok(changed < 20, `${changed} pixels of the field's edge changed on hover: the engine's spin buttons`);

    const up = screen.getByRole("button", { name: "Aumentar Segundos" });
    await up.hover();
    await page.mouse.down();
    await page.clock.runFor(1000);
    await page.mouse.up();
    await page.clock.runFor(1000);
    // One step at once; the repetition begins at 400 ms and steps at 550, 700, 850 and 1000 ms.
    assert.equal(await screen.getByRole("spinbutton", { name: "Segundos" }).inputValue(), "5");
    await page.close();
  });

  it("the projected clock sends each second; a paused or finished timer sends nothing", async () => {
    const page = await openConsole(env.browser.context, env.server.url, { monitors: [HDMI] });
    page.errors = [];
    page.on("pageerror", (e) => page.errors.push(e.message));
    await page.clock.install({ time: new Date(2026, 11, 17, 19, 30, 0) });
    await page.clock.pauseAt(new Date(2026, 11, 17, 19, 30, 1));
    await page.click("[data-tab=clock]");
    const screen = page.getByTestId("clock-screen");
    await screen.getByRole("button", { name: "Projetar" }).click();
    await screen.getByRole("button", { name: "Parar Projeção" }).waitFor();
    await page.clock.runFor(3000);
    const clock = await slides(page);
    assert.equal(clock.length, 4);
    assert.deepEqual(new Set(clock.map(([text]) => text)).size, 4, "the text changes each second");
    assert.ok(clock.every(([text, finished]) => /^\d\d:\d\d:\d\d$/.test(text) && finished === false));
    const first = await page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("project_slide").find((a) => a.itemType === "clock"));
    assert.equal(first.monitor, "HDMI-1");
    assert.equal(first.itemType, "clock");

    await screen.getByRole("tab", { name: "Timer" }).click();
    await screen.getByRole("spinbutton", { name: "Segundos" }).fill("3");
    await screen.getByRole("button", { name: "Projetar" }).click();
    await screen.getByRole("button", { name: "Pausar" }).click();
    const before = (await slides(page)).length;
    await page.clock.runFor(5000);
    assert.equal((await slides(page)).length, before, "a paused timer sends nothing");
    await screen.getByRole("button", { name: "Retomar" }).click();
    await page.clock.runFor(5000);
    assert.deepEqual((await slides(page)).slice(before - 1), [["00:03", false], ["00:02", false], ["00:01", false], ["00:00", true]]);
    await screen.getByText("Timer finalizado!", { exact: true }).waitFor();
    await screen.getByRole("button", { name: "Resetar" }).waitFor();
    await screen.getByRole("button", { name: "Parar" }).click();
    await page.clock.runFor(3000);
    assert.equal((await slides(page)).length, before + 3);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
