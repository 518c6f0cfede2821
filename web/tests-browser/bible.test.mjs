// The Bible browser in Chromium against the fake bridge: books, chapter grid and
// verse grid, a verse click and double click, and a translation change that
// fetches its chunk only when asked and rebuilds the selection and the list.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openConsole, sharedBrowser } from "./support.mjs";

const HDMI = { name: "HDMI-1", label: "HDMI-1", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 };

const env = sharedBrowser();

async function openBible() {
  const page = await openConsole(env.browser.context, env.server.url, { monitors: [HDMI] });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.click("[data-tab=bible]");
  return page;
}

const bibleState = (page) =>
  page.evaluate(() => {
    const s = window.__orvalenHarness.stores.bible.getState();
    return { title: s.selectedBibleSong?.title ?? null, content: s.selectedBibleSong?.content ?? null, index: s.activeBibleSlideIndex, list: s.biblePlaylist, version: s.bibleVersion };
  });

// Every resource the page fetched since it opened, from the page's own log.
const chunks = (page, name) =>
  page.evaluate(
    (name) => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname).filter((p) => p.startsWith(`/assets/${name}-`)),
    name,
  );

describe("Bible browser", () => {
  it("books → chapters → verses; a click selects, a double click adds one entry", async () => {
    const page = await openBible();
    const panel = page.getByTestId("bible-panel");
    await page.getByRole("heading", { name: "Bíblia Sagrada (ARC 1911)" }).waitFor();
    await page.getByText("Navegação por Livros", { exact: true }).waitFor();
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Selecione o Livro");
    assert.deepEqual(await panel.getByRole("button", { pressed: true }).allTextContents(), ["ARC 1911"]);
    assert.deepEqual(
      await panel.locator("[data-version]").allTextContents(),
      ["ARC 1911", "BLIVRE", "NVA"],
    );

    await panel.getByRole("textbox", { name: "Buscar livro" }).fill("xyz");
    await panel.getByText("Nenhum livro encontrado.", { exact: true }).waitFor();
    await panel.getByRole("button", { name: "Limpar busca" }).click();
    assert.equal(await panel.getByRole("textbox", { name: "Buscar livro" }).evaluate((e) => e === document.activeElement), true);

    await panel.getByRole("button", { name: "Salmos 150 cap." }).click();
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Salmos");
    const chapterFilter = panel.getByRole("textbox", { name: "Buscar capítulo em Salmos" });
    assert.equal(await chapterFilter.getAttribute("placeholder"), "Buscar no livro de Salmos...");
    const columns = await panel.getByTestId("bible-chapters").evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(" ").length);
    assert.equal(columns, 5);
    await chapterFilter.fill("23");
    assert.deepEqual(await panel.getByTestId("bible-chapters").getByRole("button").allTextContents(), ["23", "123"]);
    await panel.getByRole("button", { name: "23", exact: true }).click();
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Salmos 23");
    assert.equal((await bibleState(page)).title, "Salmos 23");

    await panel.getByRole("button", { name: "Versículo 4" }).click();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().activeBibleSlideIndex === 3);
    assert.equal(await panel.getByRole("button", { name: "Versículo 4" }).getAttribute("aria-current"), "true");

    await panel.getByRole("button", { name: "Versículo 6" }).dblclick();
    await page.waitForTimeout(400);
    const s = await bibleState(page);
    assert.equal(s.index, 3, "a double click does not also select");
    assert.deepEqual(s.list, [
      { title: "Salmos 23:6", content: "[Salmos 23:6]\n6. Texto ARC de Salmos 23:6.", collection: "Bíblia" },
    ]);

    await panel.getByRole("button", { name: "Voltar para livros" }).click();
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Selecione o Livro");
    await page.getByRole("button", { name: "João 21 cap." }).click();
    await page.getByRole("button", { name: "3", exact: true }).click();
    // The service-list entry opens its whole chapter at its verse.
    await page.getByRole("listitem").filter({ hasText: "Salmos 23:6" }).click();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().activeBibleSlideIndex === 5);
    assert.equal((await bibleState(page)).title, "Salmos 23");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("the NVA chunk is fetched only when its button is pressed; the change rebuilds the chapter and the list", async () => {
    const page = await openBible();
    const panel = page.getByTestId("bible-panel");
    await panel.getByRole("button", { name: "Apocalipse 22 cap." }).click();
    await panel.getByRole("button", { name: "12", exact: true }).click();
    await panel.getByRole("button", { name: "Versículo 17" }).click();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().activeBibleSlideIndex === 16);
    await panel.getByRole("button", { name: "Versículo 3" }).dblclick();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().biblePlaylist.length === 1);
    assert.equal((await chunks(page, "pt_arc")).length, 1);
    assert.deepEqual(await chunks(page, "pt_ara"), []);
    assert.deepEqual(await chunks(page, "pt_acf"), []);

    await panel.getByRole("button", { name: "NVA" }).click();
    await page.getByRole("heading", { name: "Bíblia Sagrada (NVA)" }).waitFor();
    await panel.getByRole("button", { name: "Versículo 18" }).waitFor();
    assert.equal((await chunks(page, "pt_ara")).length, 1);
    assert.deepEqual(await chunks(page, "pt_acf"), []);
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Apocalipse 12");
    const s = await bibleState(page);
    assert.equal(s.version, "ARA");
    assert.equal(s.index, 16);
    assert.equal(s.content.split("\n\n").length, 18);
    assert.equal(s.content.split("\n\n")[16], "[Apocalipse 12:17]\n17. Texto ARA de Apocalipse 12:17.");
    assert.deepEqual(s.list.map((e) => e.content), ["[Apocalipse 12:3]\n3. Texto ARA de Apocalipse 12:3."]);

    // Back to the first text: served from memory, no second fetch.
    await panel.getByRole("button", { name: "ARC 1911" }).click();
    await page.getByRole("heading", { name: "Bíblia Sagrada (ARC 1911)" }).waitFor();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().selectedBibleSong.content.split("\n\n").length === 17);
    assert.equal((await chunks(page, "pt_arc")).length, 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("fits the sidebar: the whole heading and book names, and the book filter in sight after going back", async () => {
    const page = await openBible();
    const panel = page.getByTestId("bible-panel");
    // Each element named whose text runs past its own box.
    const cut = () =>
      page.evaluate(() =>
        [document.querySelector("[data-testid=bible-heading]"), ...document.querySelectorAll("[data-testid=bible-panel] [data-book] > span")]
          .filter((e) => e && e.scrollWidth > e.clientWidth + 1)
          .map((e) => e.textContent),
      );
    await panel.getByRole("button", { name: "Gênesis 50 cap." }).waitFor();
    assert.deepEqual(await cut(), []);
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Selecione o Livro");

    await panel.getByRole("button", { name: "Apocalipse 22 cap." }).click();
    assert.equal(await panel.getByTestId("bible-heading").textContent(), "Apocalipse");
    assert.deepEqual(await cut(), []);
    await panel.getByRole("button", { name: "12", exact: true }).click();
    await panel.getByRole("button", { name: "Versículo 17" }).click();
    await panel.getByRole("button", { name: "Voltar para livros" }).click();
    const filter = panel.getByRole("textbox", { name: "Buscar livro" });
    await filter.waitFor();
    // The chosen book is brought into view and the filter above the list stays visible.
    await page.waitForTimeout(600);
    const seen = await filter.evaluate((input) => {
      const box = input.getBoundingClientRect();
      const scroller = input.closest(".overflow-y-auto").getBoundingClientRect();
      return box.top >= scroller.top - 1 && box.bottom <= scroller.bottom + 1;
    });
    assert.equal(seen, true, "the book filter is scrolled out of sight");
    assert.deepEqual(await cut(), []);
    await page.close();
  });
});
