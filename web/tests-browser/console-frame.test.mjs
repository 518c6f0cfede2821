// The console's frame in Chromium against the fake bridge: the tab guard and
// its dialog's focus trap, the Bible tab's projection mode, hostile text staying
// text, and the look of both themes (screenshots kept as artefacts).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { artifactPath, callsOf, openConsole, song, sharedBrowser } from "./support.mjs";

const MONITORS = [{ name: "HDMI-1", label: "Monitor 1", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 }];

const env = sharedBrowser();

async function projectFirstSong(page) {
  await page.locator('[data-song-id="1"]').click();
  await page.waitForFunction(() => document.querySelector('[data-song-id="1"]')?.getAttribute("aria-current") === "true");
  await page.getByRole("button", { name: "Projetar (F5)" }).click();
  await page.getByRole("button", { name: "Parar (Esc)" }).waitFor();
}

const activeTab = (page) => page.locator("nav [aria-current=page]").getAttribute("data-tab");
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? null);

describe("tab guard", () => {
  it("asks before leaving a projected song, traps focus, and stops the projection on confirm", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      library: [song(1, "Alfa"), song(2, "Beta")],
      monitors: MONITORS,
    });
    await projectFirstSong(page);

    // Options and the projected tab itself switch at once.
    await page.click("[data-tab=settings]");
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal(await page.locator("[data-tab=settings]").getAttribute("aria-pressed"), "true");
    await page.click("[data-tab=songs]");
    assert.equal(await page.getByRole("dialog").count(), 0);

    const guardButton = page.locator("[data-tab=bible]");
    await guardButton.focus();
    await guardButton.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Parar Projeção?" });
    await dialog.waitFor();
    assert.ok(await dialog.getByText("A projeção atual será interrompida ao trocar de aba.").isVisible());
    assert.equal(await focusedText(page), "Manter Projeção");
    await page.keyboard.press("Tab");
    assert.equal(await focusedText(page), "Parar e Trocar");
    await page.keyboard.press("Tab");
    assert.equal(await focusedText(page), "Manter Projeção");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedText(page), "Parar e Trocar");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await activeTab(page), "songs");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-tab")), "bible");
    assert.equal((await callsOf(page, "close_projection")).length, 0);

    await page.click("[data-tab=editor]");
    await dialog.getByRole("button", { name: "Parar e Trocar" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await activeTab(page), "editor");
    assert.equal((await callsOf(page, "close_projection")).length, 1);

    // Nothing on screen: no question.
    await page.click("[data-tab=clock]");
    assert.equal(await activeTab(page), "clock");
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.close();
  });

  it("a backdrop click cancels", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      library: [song(1, "Alfa")],
      monitors: MONITORS,
    });
    await projectFirstSong(page);
    await page.click("[data-tab=gallery]");
    await page.getByRole("dialog").waitFor();
    await page.mouse.click(5, 5);
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await activeTab(page), "songs");
    await page.close();
  });
});

it("opening the Bible tab ends subtitle mode and saves it", async () => {
  const page = await openConsole(env.browser.context, env.server.url, { settings: { projectionMode: "subtitle" } });
  await page.click("[data-tab=bible]");
  await page.getByRole("heading", { name: "Bíblia Sagrada (ARC 1911)" }).waitFor();
  const saved = (await callsOf(page, "save_setting")).filter((s) => s.key === "projectionMode");
  assert.deepEqual(saved, [{ key: "projectionMode", value: "default" }]);
  await page.close();
});

it("a tag in a title, in lyrics or in the search box runs nothing and shows as text", async () => {
  const evil = '<img src=x onerror="window.__pwned=(window.__pwned||0)+1">';
  const library = [song(1, `Louvor ${evil}`, { content: `LINHA ${evil}\n(BIS) <script>window.__pwned=9</script>\n\nFIM` })];
  const page = await openConsole(env.browser.context, env.server.url, { library, monitors: MONITORS });
  await page.locator('[data-song-id="1"]').click();
  await page.waitForSelector("[data-testid=slide-list] [role=button]");
  await page.getByRole("searchbox", { name: "Buscar louvor", exact: true }).fill(evil);
  await page.waitForTimeout(700);
  await page.getByRole("searchbox", { name: "Buscar louvor", exact: true }).fill("img src");
  await page.waitForSelector("[data-testid=song-list] mark");
  await page.locator('[data-song-id="1"]').dblclick();
  await page.click("[data-tab=editor]");
  await page.getByTestId("editor-list").locator("button").first().click();
  await page.waitForTimeout(300);
  await page.click("[data-tab=songs]");
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // The only images are the two logos; the tag is on screen as text.
  assert.equal(await page.locator("img").count(), 1);
  assert.match(await page.locator('[data-song-id="1"]').textContent(), /<img src=x onerror=/);
  assert.match(await page.getByTestId("service-list").textContent(), /<img src=x onerror=/);
  await page.close();
});

describe("look", () => {
  for (const theme of ["light", "dark"]) {
    it(`draws the songs tab, the editor and a dialog in the ${theme} theme`, async () => {
      const now = Date.now();
      const library = Array.from({ length: 40 }, (_, i) =>
        song(i + 1, ["Grande é o Senhor", "Rude Cruz", "Castelo Forte", "Santo, Santo, Santo"][i % 4] + ` ${i + 1}`, {
          themeName: i % 3 ? "Adoração" : "-",
          audioUrl: i % 5 ? null : "https://example.invalid/a.mp3",
          addedAt: i < 2 ? new Date(now - 3600_000).toISOString() : "2020-01-01T00:00:00Z",
          collection: i % 2 ? "CIA" : "Avulsos",
        }),
      );
      const page = await openConsole(env.browser.context, env.server.url, { library, settings: { theme }, monitors: MONITORS });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), theme === "dark");
      await page.locator('[data-song-id="3"]').dblclick();
      await page.locator('[data-song-id="6"]').dblclick();
      await page.locator('[data-song-id="5"]').click();
      await page.waitForSelector("[data-testid=slide-list] [role=button]");
      await page.getByRole("searchbox", { name: "Buscar louvor", exact: true }).fill("santo");
      await page.waitForSelector("[data-testid=song-list] mark");
      await page.locator('[data-song-id="4"]').hover();
      await page.screenshot({ path: artifactPath(`console-songs-${theme}.png`) });

      await page.click("[data-tab=editor]");
      await page.getByTestId("editor-list").locator("button").nth(1).click();
      await page.screenshot({ path: artifactPath(`console-editor-${theme}.png`) });

      const label = theme === "dark" ? "Mudar para tema claro" : "Mudar para tema escuro";
      await page.getByRole("button", { name: label }).click();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), theme !== "dark");
      assert.deepEqual((await callsOf(page, "save_setting")).filter((s) => s.key === "theme"), [{ key: "theme", value: theme === "dark" ? "light" : "dark" }]);
      await page.getByRole("button", { name: theme === "dark" ? "Mudar para tema escuro" : "Mudar para tema claro" }).click();

      await page.click("[data-tab=settings]");
      await page.screenshot({ path: artifactPath(`console-settings-${theme}.png`) });
      await page.close();
    });
  }

  it("draws the stop dialog over the songs tab", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      library: [song(1, "Alfa"), song(2, "Beta")],
      monitors: MONITORS,
    });
    await projectFirstSong(page);
    await page.click("[data-tab=editor]");
    const dialog = page.getByRole("dialog", { name: "Parar Projeção?" });
    await dialog.waitFor();
    await page.waitForTimeout(400);
    // Whole and on top in the middle of the window; the backdrop takes the clicks
    // around it, and the songs tab stays beneath until the operator answers.
    const drawn = await page.evaluate(() => {
      const box = document.querySelector("[role=dialog]").getBoundingClientRect();
      const top = (x, y) => document.elementFromPoint(x, y);
      return {
        inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
        centred: Math.abs(box.left + box.width / 2 - innerWidth / 2) < 2 && Math.abs(box.top + box.height / 2 - innerHeight / 2) < 2,
        onTop: document.querySelector("[role=dialog]").contains(top(box.left + box.width / 2, box.top + box.height / 2)),
        songCovered: !document.querySelector('[data-song-id="1"]').contains(top(...(() => {
          const r = document.querySelector('[data-song-id="1"]').getBoundingClientRect();
          return [r.left + r.width / 2, r.top + r.height / 2];
        })())),
      };
    });
    assert.deepEqual(drawn, { inside: true, centred: true, onTop: true, songCovered: true });
    assert.equal(await activeTab(page), "songs");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    await page.screenshot({ path: artifactPath("console-stop-dialog-dark.png") });
    await page.close();
  });
});

it("a cut title shows its whole label after a pause on hover; a whole one does not", async () => {
  const long = "Um título de louvor tão comprido que não cabe na coluna da biblioteca de jeito nenhum";
  const page = await openConsole(env.browser.context, env.server.url, { library: [song(1, long), song(2, "Curto")] });
  await page.locator('[data-song-id="2"] .truncate').first().hover();
  await page.waitForTimeout(450);
  assert.equal(await page.getByRole("tooltip").count(), 0);
  await page.locator('[data-song-id="1"] .truncate').first().hover();
  assert.equal(await page.getByRole("tooltip").count(), 0);
  await page.getByRole("tooltip").waitFor();
  assert.equal(await page.getByRole("tooltip").textContent(), `1 - ${long}`);
  await page.mouse.move(1000, 500);
  await page.getByRole("tooltip").waitFor({ state: "detached" });
  await page.close();
});
