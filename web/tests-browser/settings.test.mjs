// The console's "Opções" tab in Chromium against the fake bridge: every control
// saving its key, the background picks, the area editor's drag and fields, the
// font popup with thousands of fonts, and the live preview's presence and look.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { encodePng } from "../scripts/png.mjs";
import { artifactPath, callsOf, openConsole, sharedBrowser, song } from "./support.mjs";

const HDMI = { name: "HDMI-1", label: "HDMI-1 (1920×1080)", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 };
const FONTS = Array.from({ length: 2000 }, (_, i) => `Fonte ${i}`);
const PNG = encodePng(2, 2, new Float32Array([1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1]), false).toString("base64");

const env = sharedBrowser();

/** The console on its settings tab, with 2000 system fonts and whatever `setup` scripts. */
async function openSettings({ viewport = { width: 1280, height: 800 }, settings = {}, setup = null, setupArg = null, files = {} } = {}) {
  const page = await openConsole(env.browser.context, env.server.url, {
    monitors: [HDMI],
    viewport,
    settings,
    files,
    setupArg: { fonts: FONTS, extra: setup ? `(${setup})` : null, arg: setupArg },
    setup: (fake, { fonts, extra, arg }) => {
      fake.answer("list_system_fonts", () => fonts);
      if (extra) new Function("fake", "arg", `(${extra})(fake, arg)`)(fake, arg);
    },
  });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.click("[data-tab=settings]");
  await page.getByTestId("settings-panel").waitFor();
  return page;
}

const saves = async (page) => (await callsOf(page, "save_setting")).map(({ key, value }) => [key, value]);

/** Runs `act` and returns the save_setting calls it made, once `count` of them have arrived. */
async function savesOf(page, act, count = 1) {
  const before = (await saves(page)).length;
  await act();
  await page.waitForFunction(
    ([n, c]) => window.__ORVALEN_FAKE__.callsOf("save_setting").length >= n + c,
    [before, count],
  );
  return (await saves(page)).slice(before);
}

const column = (page) => page.getByTestId("settings-column");
const tab = (page, name) => page.getByRole("tab", { name });
const colour = (page, label) => column(page).getByRole("group", { name: label });
const typography = (page, heading) => column(page).getByRole("region", { name: heading });

async function chooseFont(page, heading, font) {
  await typography(page, heading).getByRole("button", { name: "Família da Fonte" }).click();
  await page.getByPlaceholder("Buscar fonte...").fill(font);
  await page.getByRole("option", { name: font, exact: true }).click();
}

describe("settings tab", () => {
  it("every control saves its own key at once", async () => {
    const page = await openSettings();
    const rows = [
      ["TÍTULO", "preset colour", (p) => colour(p, "Cor do Texto").getByRole("button", { name: "Selecionar cor #FFD700" }).click(), [["songTitleColor", "#FFD700"]]],
      ["TÍTULO", "custom colour", (p) => colour(p, "Cor do Texto").getByLabel("Escolher cor personalizada").fill("#12AB34"), [["songTitleColor", "#12ab34"]]],
      ["TÍTULO", "font", (p) => chooseFont(p, "Tipografia do Título", "Fonte 7"), [["songTitleFont", "Fonte 7"]]],
      ["TÍTULO", "size", (p) => p.getByRole("spinbutton", { name: "Tamanho da fonte do título (px)" }).fill("48"), [["songTitleSize", "48"]]],
      ["TÍTULO", "emptied size", (p) => p.getByRole("spinbutton", { name: "Tamanho da fonte do título (px)" }).fill(""), [["songTitleSize", "0"]]],
      ["TÍTULO", "weight", (p) => p.getByRole("combobox", { name: "Peso da fonte do título" }).selectOption("black"), [["songTitleWeight", "black"]]],
      ["TÍTULO", "song number", (p) => p.getByRole("checkbox", { name: /Exibir número do louvor/ }).uncheck(), [["showSongNumber", "false"]]],
      ["LOUVOR", "lyrics colour", (p) => colour(p, "Cor das Letras").getByRole("button", { name: "Selecionar cor #EF4444" }).click(), [["songLyricsColor", "#EF4444"]]],
      ["LOUVOR", "lyrics font", (p) => chooseFont(p, "Tipografia do Louvor", "Serif"), [["songLyricsFont", "Serif"]]],
      ["LOUVOR", "lyrics size", (p) => p.getByRole("spinbutton", { name: "Tamanho da fonte das letras (px)" }).fill("80.5"), [["songLyricsSize", "80.5"]]],
      ["LOUVOR", "lyrics weight", (p) => p.getByRole("combobox", { name: "Peso da fonte das letras" }).selectOption("semibold"), [["songLyricsWeight", "semibold"]]],
      ["BÍBLIA", "reference colour", (p) => colour(p, "Referência (Livro/Capítulo)").getByRole("button", { name: "Selecionar cor #22C55E" }).click(), [["bibleTitleColor", "#22C55E"]]],
      ["BÍBLIA", "reference font", (p) => chooseFont(p, "Tipografia da Referência", "Fonte 1999"), [["bibleTitleFont", "Fonte 1999"]]],
      ["BÍBLIA", "reference size", (p) => p.getByRole("spinbutton", { name: "Tamanho da fonte da referência (px)" }).fill("44"), [["bibleTitleSize", "44"]]],
      ["BÍBLIA", "reference weight", (p) => p.getByRole("combobox", { name: "Peso da fonte da referência" }).selectOption("normal"), [["bibleTitleWeight", "normal"]]],
      ["BÍBLIA", "verse colour", (p) => colour(p, "Texto do Versículo").getByRole("button", { name: "Selecionar cor #06B6D4" }).click(), [["bibleLyricsColor", "#06B6D4"]]],
      ["BÍBLIA", "verse font", (p) => chooseFont(p, "Tipografia do Versículo", "Sans-Serif"), [["bibleLyricsFont", "Sans-Serif"]]],
      ["BÍBLIA", "verse size", (p) => p.getByRole("spinbutton", { name: "Tamanho da fonte do versículo (px)" }).fill("60"), [["bibleLyricsSize", "60"]]],
      ["BÍBLIA", "verse weight", (p) => p.getByRole("combobox", { name: "Peso da fonte do versículo" }).selectOption("bold"), [["bibleLyricsWeight", "bold"]]],
      ["RELÓGIO", "position", (p) => p.getByRole("combobox", { name: "Posição na Tela" }).selectOption("bottom-right"), [["clockPosition", "bottom-right"]]],
      ["RELÓGIO", "clock colour", (p) => colour(p, "Cor do Texto").getByRole("button", { name: "Selecionar cor #A855F7" }).click(), [["clockColor", "#A855F7"]]],
      ["RELÓGIO", "clock background colour", (p) => colour(p, "Cor de Fundo").getByLabel("Escolher cor personalizada").fill("#102030"), [["clockBgColor", "#102030"]]],
      ["RELÓGIO", "clock font", (p) => chooseFont(p, "Tipografia", "Fonte 3"), [["clockFont", "Fonte 3"]]],
      ["RELÓGIO", "clock size", (p) => p.getByRole("spinbutton", { name: "Tamanho da fonte do relógio (px)" }).fill("150"), [["clockSize", "150"]]],
    ];
    for (const [tabName, name, act, expected] of rows) {
      await tab(page, tabName).click();
      assert.deepEqual(await savesOf(page, () => act(page), expected.length), expected, name);
    }
    assert.equal(await column(page).getByRole("combobox", { name: "Peso da fonte do relógio" }).count(), 0, "the clock has no weight");

    await page.getByRole("button", { name: "Sistema" }).click();
    assert.deepEqual(
      await savesOf(page, () => page.getByRole("switch", { name: "Encerrar projeção ao fim do áudio" }).click()),
      [["endProjectionOnAudioEnd", "false"]],
    );
    assert.deepEqual(await savesOf(page, () => page.getByRole("switch", { name: "Versões beta" }).click()), [["betaChannel", "true"]]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("the area editor: a drawn rectangle, rounding after the drag, typed values clamped, Escape changes nothing", async () => {
    // A surface of 1000 × 500 px inside the 1rem margin, so percentages fall on whole pixels.
    const page = await openSettings({ viewport: { width: 1032, height: 532 } });
    const dialog = page.getByRole("dialog", { name: "Seletor de área de projeção" });
    const at = async (x, y) => {
      const box = await page.locator("[data-area-surface]").boundingBox();
      return [box.x + (box.width * x) / 100, box.y + (box.height * y) / 100];
    };
    const drag = async (from, to) => {
      await page.mouse.move(...(await at(...from)));
      await page.mouse.down();
      await page.mouse.move(...(await at(...to)), { steps: 6 });
      await page.mouse.up();
    };
    const field = (name) => dialog.getByRole("spinbutton", { name });
    const fields = async () => Promise.all(["Topo %", "Esquerda %", "Largura %", "Altura %"].map((n) => field(n).inputValue()));
    const areaSaves = async () => (await saves(page)).filter(([key]) => key.startsWith("bibleContentArea"));

    await tab(page, "BÍBLIA").click();
    await page.getByRole("button", { name: "Selecionar área do versículo" }).click();
    await dialog.waitFor();
    assert.equal(await dialog.evaluate((el) => el.contains(document.activeElement)), true, "the editor takes the focus");
    assert.deepEqual(await fields(), ["15", "0", "100", "85"]);
    await dialog.getByText("Atual", { exact: true }).waitFor();
    await drag([10, 10], [40, 30]);
    assert.deepEqual(await fields(), ["10", "10", "30", "20"]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await areaSaves(), [], "Escape cancels");

    await page.getByRole("button", { name: "Selecionar área do versículo" }).click();
    await drag([10, 10], [40, 30]);
    // A move of the new rectangle by whole pixels, then a resize of its right edge to 33.3333 % wide.
    await drag([20, 20], [30, 25]);
    assert.deepEqual(await fields(), ["15", "20", "30", "20"]);
    const box = await page.locator("[data-area-surface]").boundingBox();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.25);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5 + 3.333, box.y + box.height * 0.25, { steps: 3 });
    await page.mouse.up();
    assert.deepEqual(await fields(), ["15", "20", "30.33", "20"]);
    await field("Altura %").fill("150");
    assert.equal(await field("Altura %").inputValue(), "100");
    await field("Topo %").fill("-5");
    assert.equal(await field("Topo %").inputValue(), "0");
    await dialog.getByRole("button", { name: "Confirmar" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await areaSaves(), [
      ["bibleContentAreaTop", "0"],
      ["bibleContentAreaLeft", "20"],
      ["bibleContentAreaWidth", "30.33"],
      ["bibleContentAreaHeight", "100"],
    ]);

    // Confirming at once stores the starting area again; a typed width of 0 is stored as 1.
    await page.getByRole("button", { name: "Selecionar área da referência" }).click();
    await field("Largura %").fill("0");
    await dialog.getByRole("button", { name: "Confirmar" }).click();
    assert.deepEqual(
      (await saves(page)).filter(([key]) => key.startsWith("bibleTitleArea")),
      [["bibleTitleAreaTop", "0"], ["bibleTitleAreaLeft", "0"], ["bibleTitleAreaWidth", "1"], ["bibleTitleAreaHeight", "15"]],
    );
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a drag of 33.3333 % is stored as 33.33", async () => {
    // 999 px wide: 333 px are 33.3333… %.
    const page = await openSettings({ viewport: { width: 1031, height: 532 } });
    await tab(page, "LOUVOR").click();
    await page.getByRole("button", { name: "Selecionar área das letras" }).click();
    const dialog = page.getByRole("dialog", { name: "Seletor de área de projeção" });
    const box = await page.locator("[data-area-surface]").boundingBox();
    // The lyrics area fills the screen: its right edge, 8 px in, is grabbed and moved 666 px left.
    await page.mouse.move(box.x + 995, box.y + 250);
    await page.mouse.down();
    await page.mouse.move(box.x + 329, box.y + 250, { steps: 5 });
    await page.mouse.up();
    assert.equal(await dialog.getByRole("spinbutton", { name: "Largura %" }).inputValue(), "33.33");
    await dialog.getByRole("button", { name: "Confirmar" }).click();
    assert.deepEqual((await saves(page)).filter(([key]) => key.startsWith("lyricsArea")), [
      ["lyricsAreaTop", "0"],
      ["lyricsAreaLeft", "0"],
      ["lyricsAreaWidth", "33.33"],
      ["lyricsAreaHeight", "100"],
    ]);
    await page.close();
  });

  it("a projection background: the copy's path is saved; a failed copy keeps the old one and says why", async () => {
    const page = await openSettings({
      setup: (fake) => {
        fake.answer("plugin:dialog|open", () => "/home/op/Imagens/culto.png");
        fake.answer("save_projection_background", ({ path }) => `/home/op/.local/share/orvalen/backgrounds/${path.split("/").pop()}`);
      },
    });
    await tab(page, "LOUVOR").click();
    const picked = await savesOf(page, () => column(page).getByRole("button", { name: "Trocar imagem de fundo" }).click());
    assert.deepEqual(picked, [["songBodyBackground", "/home/op/.local/share/orvalen/backgrounds/culto.png"]]);
    assert.deepEqual(await callsOf(page, "save_projection_background"), [{ path: "/home/op/Imagens/culto.png" }]);
    const dialogArgs = (await callsOf(page, "plugin:dialog|open"))[0];
    assert.deepEqual(dialogArgs.filters, [{ name: "Imagens", extensions: ["jpg", "png", "jpeg", "webp"] }]);
    assert.equal(dialogArgs.multiple, false);
    assert.equal(dialogArgs.title, "Selecionar imagem de fundo");
    const previewImage = page.getByTestId("settings-preview").locator("img");
    assert.equal(await previewImage.getAttribute("src"), "orvalen-file://localhost/home/op/.local/share/orvalen/backgrounds/culto.png");

    await page.evaluate(() => window.__ORVALEN_FAKE__.fail("save_projection_background", "Erro ao salvar fundo: disco cheio"));
    await tab(page, "TÍTULO").click();
    const before = (await saves(page)).length;
    await column(page).getByRole("button", { name: "Trocar imagem" }).click();
    await column(page).getByRole("alert").getByText("Erro ao salvar fundo: disco cheio").waitFor();
    assert.equal((await saves(page)).length, before, "nothing is saved");
    assert.equal(await previewImage.getAttribute("src"), "/backgrounds/bg-song.png", "the preview keeps the saved background");
    const reported = (await callsOf(page, "track_event")).filter((c) => c.eventType === "error").map((c) => JSON.parse(c.payload).source);
    assert.ok(reported.includes("settings.saveProjectionBackground"));

    // A cancelled dialog does nothing.
    await page.evaluate(() => window.__ORVALEN_FAKE__.answer("plugin:dialog|open", () => null));
    const copies = (await callsOf(page, "save_projection_background")).length;
    await tab(page, "BÍBLIA").click();
    await column(page).getByRole("button", { name: "Trocar imagem" }).click();
    await page.waitForTimeout(100);
    assert.equal((await callsOf(page, "save_projection_background")).length, copies);
    await page.close();
  });

  it("the clock background: shown from its bytes, removable only while set", async () => {
    const page = await openSettings({
      files: { "/data/clock/fundo.png": PNG },
      setup: (fake) => {
        fake.answer("plugin:dialog|open", () => "/home/op/relogio.png");
        fake.answer("save_clock_background", () => "/data/clock/fundo.png");
      },
    });
    await tab(page, "RELÓGIO").click();
    const remove = column(page).getByRole("button", { name: "Remover imagem de fundo" });
    const clockImage = page.getByTestId("settings-preview").locator("img");
    assert.equal(await remove.count(), 0);
    assert.equal(await clockImage.count(), 0);
    assert.deepEqual(
      await savesOf(page, () => column(page).getByRole("button", { name: "Trocar imagem de fundo" }).click()),
      [["clockBackground", "/data/clock/fundo.png"]],
    );
    await remove.waitFor();
    await clockImage.waitFor();
    const url = await clockImage.getAttribute("src");
    assert.match(url, /^blob:/);

    await page.evaluate(() => window.__ORVALEN_FAKE__.fail("delete_clock_background", "Erro ao remover fundo do relógio: permissão negada"));
    const before = (await saves(page)).length;
    await remove.click();
    await column(page).getByRole("alert").waitFor();
    assert.equal((await saves(page)).length, before, "a failed deletion keeps the setting");
    assert.equal(await remove.count(), 1);

    await page.evaluate(() => window.__ORVALEN_FAKE__.answer("delete_clock_background", () => null));
    assert.deepEqual(await savesOf(page, () => remove.click()), [["clockBackground", ""]]);
    await remove.waitFor({ state: "detached" });
    assert.equal(await clockImage.count(), 0);
    assert.equal(await page.evaluate((u) => fetch(u).then(() => "alive", () => "revoked"), url), "revoked");
    await page.close();
  });

  it("the font popup renders fewer than 100 of 2000 fonts, filters, and names a missing font", async () => {
    const page = await openSettings({ settings: { songTitleFont: "Fonte Sumida" } });
    const field = typography(page, "Tipografia do Título").getByRole("button", { name: "Família da Fonte" });
    await field.getByText("Indisponível: Fonte Sumida", { exact: true }).waitFor();
    await field.click();
    const popup = page.locator("[data-font-popup]");
    await popup.waitFor();
    const rendered = await popup.getByRole("option").count();
    assert.ok(rendered > 5 && rendered < 100, `${rendered} entries rendered`);
    const [fieldBox, popupBox] = [await field.boundingBox(), await popup.boundingBox()];
    assert.equal(Math.round(popupBox.width), Math.round(fieldBox.width), "as wide as its field");
    const gap = popupBox.y > fieldBox.y ? popupBox.y - (fieldBox.y + fieldBox.height) : fieldBox.y - (popupBox.y + popupBox.height);
    assert.equal(Math.round(gap), 4, "4 px from it");
    assert.equal(await popup.getByRole("option", { selected: true }).innerText(), "Indisponível: Fonte Sumida");

    await page.getByPlaceholder("Buscar fonte...").fill("fonte 199");
    const found = await popup.getByRole("option").allInnerTexts();
    assert.deepEqual(found.slice(0, 3), ["Fonte 199", "Fonte 1990", "Fonte 1991"]);
    assert.ok(found.every((label) => label.startsWith("Fonte 199")));
    await page.getByPlaceholder("Buscar fonte...").fill("zzz");
    await popup.getByText("Nenhum resultado", { exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached" });

    // The list is asked for once per page life.
    await page.click("[data-tab=songs]");
    await page.click("[data-tab=settings]");
    await typography(page, "Tipografia do Título").waitFor();
    assert.equal((await callsOf(page, "list_system_fonts")).length, 1);
    await page.close();
  });

  it("the font popup stays inside the window: above a field at the bottom, shorter where neither side has room", async () => {
    for (const [height, block] of [
      [600, "end"],
      [380, "center"],
    ]) {
      const page = await openSettings({ viewport: { width: 1280, height } });
      const field = typography(page, "Tipografia do Título").getByRole("button", { name: "Família da Fonte" });
      await field.evaluate((e, b) => e.scrollIntoView({ block: b }), block);
      await field.click();
      const popup = page.locator("[data-font-popup]");
      await popup.getByRole("option").first().waitFor();
      await page.waitForTimeout(100);
      const box = await popup.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= height, `popup from ${box.y} to ${box.y + box.height} in a window ${height} px high`);
      const list = await popup.getByRole("listbox").boundingBox();
      assert.ok(list.y + list.height <= box.y + box.height + 1, "the list ends inside the popup");
      assert.ok((await popup.getByRole("option").count()) >= 3);
      await page.close();
    }
  });

  it("the preview shows at 1280 px and not at 900 px; the sidebar's texts only when wide", async () => {
    const page = await openSettings();
    const sidebar = page.getByRole("navigation", { name: "Seções de configuração" });
    await page.getByTestId("settings-preview").waitFor();
    await sidebar.getByText("Identidade visual da projeção").waitFor();
    assert.equal(await sidebar.getByRole("button", { name: /Visual/ }).getAttribute("aria-current"), "page");
    await page.setViewportSize({ width: 900, height: 800 });
    await page.getByTestId("settings-preview").waitFor({ state: "detached" });
    assert.equal(await sidebar.getByText("Identidade visual da projeção").count(), 0);
    assert.equal(await sidebar.getByRole("button", { name: "Controle remoto" }).count(), 1);
    assert.equal(await tab(page, "RELÓGIO").count(), 1, "the columns stay reachable");
    await tab(page, "RELÓGIO").click();
    await column(page).getByRole("heading", { name: "Visual do Relógio" }).waitFor();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByTestId("settings-preview").waitFor();
    await page.close();
  });

  it("the four preview tabs, drawn at the monitor's size and kept as screenshots", async () => {
    const page = await openSettings({
      viewport: { width: 1600, height: 900 },
      settings: { clockPosition: "top-left", clockBgColor: "#203040", songLyricsColor: "#ffd700", showSongNumber: "true" },
    });
    const preview = page.getByTestId("settings-preview");
    for (const [name, id] of [["TÍTULO", "title"], ["LOUVOR", "lyrics"], ["BÍBLIA", "bible"], ["RELÓGIO", "clock"]]) {
      await tab(page, name).click();
      await page.locator(`[data-preview-tab=${id}]`).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await preview.screenshot({ path: artifactPath(`settings-preview-${id}.png`) });
    }
    const frame = await preview.boundingBox();
    assert.ok(Math.abs(frame.width / frame.height - 16 / 9) < 0.02, "the monitor's shape");
    // The clock text at 120 px × scale, in the top-left corner.
    const clock = page.locator("[data-preview-text=clock] span");
    const size = await clock.evaluate((el) => parseFloat(el.style.fontSize));
    const inner = await preview.evaluate((el) => el.clientWidth);
    assert.ok(Math.abs(size - (120 * inner) / 1920) < 0.01, `clock size ${size}`);
    const text = await clock.boundingBox();
    assert.ok(text.x - frame.x < frame.width * 0.1 && text.y - frame.y < frame.height * 0.15, "placed top-left");

    await tab(page, "TÍTULO").click();
    const title = page.locator("[data-preview-text=title]");
    assert.equal(await title.innerText(), "123 - LOUVOR DE EXEMPLO");
    await page.getByRole("checkbox", { name: /Exibir número do louvor/ }).uncheck();
    assert.equal(await title.innerText(), "LOUVOR DE EXEMPLO");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a colour changed on the settings tab reaches the projected song at once", async () => {
    const page = await openConsole(env.browser.context, env.server.url, { monitors: [HDMI], library: [song(1, "Louvor Projetado")] });
    await page.evaluate(() => window.__orvalenTest.selectFirstSong());
    assert.equal(await page.evaluate(() => window.__orvalenTest.startProjection()), true);
    await page.click("[data-tab=settings]");
    await page.getByTestId("settings-panel").waitFor();
    const sent = () => callsOf(page, "project_slide");
    const before = (await sent()).length;
    await tab(page, "LOUVOR").click();
    await colour(page, "Cor das Letras").getByRole("button", { name: "Selecionar cor #3B82F6" }).click();
    await page.waitForFunction((n) => window.__ORVALEN_FAKE__.callsOf("project_slide").length > n, before);
    const last = (await sent()).at(-1);
    assert.equal(last.lyricsColor, "#3B82F6");
    assert.equal(last.title, "1 - Louvor Projetado");
    // A setting the slide does not carry sends nothing.
    const count = (await sent()).length;
    await tab(page, "RELÓGIO").click();
    await page.getByRole("combobox", { name: "Posição na Tela" }).selectOption("top");
    await page.waitForTimeout(200);
    assert.equal((await sent()).length, count);
    await page.close();
  });

  it("system, remote and help sections", async () => {
    const page = await openSettings();
    const guideButton = page.getByRole("button", { name: "Abrir guia do usuário" });
    assert.equal(await guideButton.count(), 1);
    await page.getByRole("button", { name: "Sistema" }).click();
    await page.getByTestId("sync-block").waitFor();
    const status = page.getByTestId("update-status");
    assert.equal(
      await status.innerText(),
      "Clique no botão abaixo para verificar se existem novas funcionalidades ou correções de estabilidade disponíveis.",
    );
    const check = page.getByRole("button", { name: "Verificar Agora" });
    const set = (state) => page.evaluate((s) => window.__orvalenHarness.stores.updates.setState(s), state);
    await set({ updateStatus: "available", updateVersion: "0.7.0" });
    assert.equal(await status.innerText(), "Nova versão 0.7.0 disponível");
    await set({ updateStatus: "downloading", updateProgress: { downloaded: 50, total: 200 } });
    await status.getByText("25%").waitFor();
    assert.equal(await check.isDisabled(), true);
    await set({ updateStatus: "opening", updateProgress: null });
    assert.equal(await status.innerText(), "Arraste o app para a pasta Aplicativos. Fechando em breve...");
    assert.equal(await check.isDisabled(), true);
    await set({ updateStatus: "idle" });
    assert.equal(await check.isDisabled(), false);
    await check.click();
    await page.waitForFunction(() => window.__ORVALEN_FAKE__.callsOf("check_connectivity").length > 0);

    await page.getByRole("button", { name: "Controle remoto" }).click();
    await page.getByTestId("remote-section").waitFor();
    assert.equal(await guideButton.count(), 0);
    await page.getByRole("button", { name: "Ajuda" }).click();
    assert.equal(await guideButton.count(), 0);
    await page.getByRole("button", { name: "Abrir guia" }).click();
    await page.waitForFunction(() => window.__ORVALEN_FAKE__.callsOf("plugin:opener|open_url").length === 1);
    const opened = (await callsOf(page, "track_event")).filter((c) => c.eventType === "guide_opened").map((c) => JSON.parse(c.payload));
    assert.deepEqual(opened, [{ entry: "settings_link" }]);
    assert.equal((await callsOf(page, "guide_section_exists")).length, 0);
    await page.close();
  });
});
