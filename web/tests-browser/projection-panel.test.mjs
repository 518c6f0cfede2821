// The console's projection panel in Chromium against the fake bridge: previews
// drawn at the monitor's logical size and scaled, the blank screen, subtitle
// mode, the frozen picture, the counter, the slide list and the song's page.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { encodePng } from "../scripts/png.mjs";
import { artifactPath, openConsole, payloadFromArgs, sharedBrowser } from "./support.mjs";

const UHD = { name: "HDMI-1", label: "HDMI-1 (3840×2160)", width: 3840, height: 2160, scale_factor: 2, position_x: 0, position_y: 0 };
// Beside the rail and the songs column, and low enough that two previews are limited by the column's height.
const VIEWPORT = { width: 1600, height: 680 };

const LONG_LINES = Array.from({ length: 12 }, (_, i) => `Linha ${i + 1} de uma estrofe longa demais para o tamanho base`).join("\n");

function song(fields = {}) {
  return {
    id: 1,
    title: "Grande é o Senhor",
    content: `${LONG_LINES}\n\nNa cidade do nosso Deus\nNo seu santo monte\n\nCoro:\nAlegria de toda a terra\n\nÉ o monte Sião`,
    collection: "Hinário",
    apiId: "abc-123",
    number: 12,
    themeName: null,
    isOverride: false,
    addedAt: null,
    audioUrl: null,
    subtitle: null,
    ...fields,
  };
}

const PASSAGE = {
  title: "João 3",
  content: "[João 3:16]\n16. Porque Deus amou o mundo de tal maneira\n\n[João 3:17]\n17. Porque Deus enviou o seu Filho ao mundo",
  collection: "Bíblia",
};

const env = sharedBrowser();

async function consoleWith(options = {}) {
  const page = await openConsole(env.browser.context, env.server.url, { monitors: [UHD], viewport: VIEWPORT, ...options });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.evaluate(() => document.fonts.ready);
  return page;
}

async function finish(page) {
  assert.deepEqual(page.errors, [], "errors on the page");
  await page.close();
}

const selectSong = (page, s) => page.evaluate((s) => window.__orvalenTest.selectSong(s), s);

/** Runs `fn(stores, arg)` in the page, with the console's stores. */
const withStores = (page, fn, arg) =>
  page.evaluate(({ fn, arg }) => new Function("stores", "arg", `return (${fn})(stores, arg);`)(window.__orvalenHarness.stores, arg), {
    fn: fn.toString(),
    arg,
  });

/** What a preview frame shows, read from the page. */
function preview(page, which = "primary") {
  return page.$eval(`[data-testid=preview-${which}]`, (frame) => {
    const drawing = frame.querySelector("[data-preview-drawing]");
    const slide = drawing.querySelector("[data-slide-type]");
    const content = drawing.querySelector('[data-slide-layer="content"]');
    const title = drawing.querySelector('[data-slide-layer="title"]');
    const r = frame.getBoundingClientRect();
    return {
      frameWidth: r.width,
      frameHeight: r.height,
      drawingWidth: drawing.offsetWidth,
      drawingHeight: drawing.offsetHeight,
      scale: new DOMMatrix(getComputedStyle(drawing).transform).a,
      drawnWidth: drawing.getBoundingClientRect().width,
      border: frame.dataset.border,
      slideType: slide?.dataset.slideType ?? null,
      colour: slide ? getComputedStyle(slide).backgroundColor : null,
      layers: [...drawing.querySelectorAll("[data-slide-layer]")].map((e) => e.dataset.slideLayer).sort(),
      content: content?.innerText ?? null,
      contentSize: content ? parseFloat(content.style.fontSize) : null,
      contentAlign: content ? getComputedStyle(content).alignItems : null,
      titleText: title?.innerText ?? null,
      titleSize: title ? parseFloat(title.style.fontSize) : null,
      cue: frame.innerText.includes("Tela Preta"),
      image: frame.querySelector("img")?.alt ?? null,
      tile: frame.querySelector('[role="img"]')?.getAttribute("aria-label") ?? null,
    };
  });
}

const text = (page, testId) => page.$eval(`[data-testid=${testId}]`, (el) => el.textContent).catch(() => null);

const projectCalls = (page) => page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("project_slide").filter((a) => a.itemType !== "empty"));

async function startProjecting(page) {
  const before = (await projectCalls(page)).length;
  await page.getByRole("button", { name: "Projetar (F5)" }).click();
  await page.waitForFunction((n) => window.__ORVALEN_FAKE__.callsOf("project_slide").filter((a) => a.itemType !== "empty").length > n, before);
  await page.waitForSelector("[data-testid=stop]");
}

/** The font sizes the projection's renderer fits for a payload on a 1920 × 1080 window. */
function rendererSizes(page, p) {
  return page.evaluate((p) => {
    window.__orvalenHarness.renderSlide(p, 1920, 1080);
    const box = document.querySelector("[data-harness-slide]");
    const size = (layer) => parseFloat(box.querySelector(`[data-slide-layer="${layer}"]`)?.style.fontSize);
    const sizes = { content: size("content"), title: size("title") };
    window.__orvalenHarness.unmountSlide();
    return sizes;
  }, p);
}

const close = (a, b, tolerance, message) => assert.ok(Math.abs(a - b) <= tolerance, `${message}: ${a} vs ${b}`);

describe("projection panel", () => {
  it("draws a 3840 × 2160 monitor at scale 2 as 1920 × 1080 scaled into a 16:9 frame, fitted as the projector fits it", async () => {
    const page = await consoleWith();
    assert.equal(await page.$eval("[data-testid=monitor-select]", (s) => s.value), "HDMI-1");
    await selectSong(page, song());
    await page.waitForSelector("[data-testid=preview-primary] [data-slide-layer=content]");

    const p = await preview(page);
    assert.equal(p.drawingWidth, 1920);
    assert.equal(p.drawingHeight, 1080);
    close(p.frameWidth / p.frameHeight, 16 / 9, 0.01, "frame ratio");
    close(p.scale, p.frameWidth / 1920, 1e-6, "scale");
    close(p.drawnWidth, p.frameWidth, 0.01, "the scaled drawing fills the frame");
    assert.equal(p.titleText, "12 - GRANDE É O SENHOR");
    assert.match(p.content, /^LINHA 1 DE UMA ESTROFE/);
    assert.equal(p.border, "plain");
    assert.equal(await text(page, "preview-heading"), "Preview");

    // The same slide, as the projection page draws it from what the console sends.
    await startProjecting(page);
    const [sent] = await projectCalls(page);
    const projector = await rendererSizes(page, payloadFromArgs(sent));
    const live = await preview(page);
    assert.ok(projector.content < 72, `the long slide is fitted below its base size (${projector.content})`);
    assert.equal(live.contentSize, projector.content, "lyrics size");
    assert.equal(live.titleSize, projector.title, "title size");
    assert.equal(live.border, "live");
    await finish(page);
  });

  it("without a monitor draws 1920 × 1080 in a 16:9 frame", async () => {
    const page = await consoleWith({ monitors: [] });
    assert.equal(await page.$eval("[data-testid=monitor-select]", (s) => s.options[0].text), "Carregando...");
    await selectSong(page, song());
    await page.waitForSelector("[data-testid=preview-primary] [data-slide-layer=content]");
    const p = await preview(page);
    assert.deepEqual([p.drawingWidth, p.drawingHeight], [1920, 1080]);
    close(p.frameWidth / p.frameHeight, 16 / 9, 0.01, "frame ratio");
    await finish(page);
  });

  it("shows Tela Preta for an index without a slide, and a missing verse on the Bible tab", async () => {
    const page = await consoleWith();
    await selectSong(page, song());
    await withStores(page, (s) => s.songs.getState().setActiveSlideIndex(-1));
    await page.waitForFunction(() => document.querySelector("[data-testid=preview-primary]").innerText.includes("Tela Preta"));
    let p = await preview(page);
    assert.equal(p.slideType, "empty");
    assert.deepEqual(p.layers, ["content", "dim"], "no background and no title");
    assert.equal(p.content, "");
    assert.equal(await text(page, "slide-counter"), null, "no counter");
    assert.equal(await page.$eval("[data-testid=slide-progress] > div", (bar) => bar.style.width), "0%");
    await page.screenshot({ path: artifactPath("panel-tela-preta.png") });

    await withStores(page, (s, passage) => {
      s.ui.setState({ activeTab: "bible" });
      s.bible.getState().setSelectedBibleSong(passage);
      s.bible.getState().setActiveBibleSlideIndex(5);
    }, PASSAGE);
    await page.waitForSelector("[data-testid=missing-verse]");
    assert.equal(await text(page, "missing-verse"), "O versículo 6 não existe nesta versão. Selecione outro versículo.");
    p = await preview(page);
    assert.ok(p.cue, "Tela Preta on the Bible tab");
    assert.equal(await text(page, "slide-counter"), null);
    assert.equal(await text(page, "slide-count"), "2 versículos");
    assert.equal(await page.$("[data-testid=song-page-link]"), null, "no song page on the Bible tab");
    assert.equal(await page.getByRole("button", { name: "LEGENDA", exact: true }).count(), 0, "no mode switch on the Bible tab");
    await finish(page);
  });

  it("in subtitle mode draws green, bottom-aligned, at the size it publishes to the settings", async () => {
    const page = await consoleWith();
    const wide = "Uma linha de legenda muito comprida que não cabe inteira na largura da tela do projetor";
    await selectSong(page, song({ content: `${wide}\nSegunda\n\nTerceira\nQuarta` }));
    await page.getByRole("button", { name: "LEGENDA", exact: true }).click();
    await page.waitForFunction(() => window.__orvalenHarness.stores.settings.getState().subtitleFontSize < 66);

    const published = await withStores(page, (s) => s.settings.getState().subtitleFontSize);
    const p = await preview(page);
    assert.equal(p.colour, "rgb(0, 255, 0)");
    assert.deepEqual(p.layers, ["content"], "no background, no dimming, no title");
    assert.equal(p.contentAlign, "flex-end");
    close(p.contentSize, published, 0.01, "drawn at the published size");
    assert.equal(await page.getByRole("button", { name: "LEGENDA", exact: true }).getAttribute("aria-pressed"), "true");
    await page.screenshot({ path: artifactPath("panel-subtitle.png") });

    // The payload takes the published size; the switch is locked while projecting.
    await startProjecting(page);
    const [sent] = await projectCalls(page);
    assert.equal(sent.projectionMode, "subtitle");
    assert.equal(sent.lyricsSize, published);
    assert.ok(await page.getByRole("button", { name: "PADRÃO", exact: true }).isDisabled());
    await finish(page);
  });

  it("while frozen shows the frozen copy and previews the operator's choice below it", async () => {
    const page = await consoleWith();
    await selectSong(page, song());
    await startProjecting(page);
    const sentBefore = (await projectCalls(page)).length;
    await page.keyboard.press("F10");
    await page.waitForSelector("[data-testid=preview-primary][data-border=frozen]");
    assert.equal(await text(page, "preview-heading"), "AO VIVO(congelado)");
    assert.equal(await page.getByRole("button", { name: "Descongelar projeção" }).textContent(), "Congelado (F10)");

    await page.locator("[data-slide-card='3']").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=preview-secondary]")?.innerText.includes("MONTE SIÃO"));
    const frozen = await preview(page);
    assert.match(frozen.content, /^LINHA 1/, "the audience's picture stays");
    assert.equal(frozen.titleText, "12 - GRANDE É O SENHOR");
    assert.equal(await text(page, "preview-secondary-label"), "Preview");
    assert.equal((await preview(page, "secondary")).border, "plain");
    assert.equal((await projectCalls(page)).length, sentBefore, "nothing is sent while frozen");
    await page.screenshot({ path: artifactPath("panel-frozen.png") });

    await page.keyboard.press("F10");
    await page.waitForFunction((n) => window.__ORVALEN_FAKE__.callsOf("project_slide").filter((a) => a.itemType !== "empty").length > n, sentBefore);
    assert.equal((await projectCalls(page)).at(-1).content, "É O MONTE SIÃO");
    assert.equal((await preview(page)).border, "live");
    await finish(page);
  });

  it("shows a frozen gallery image, and the error tile when it cannot be read", async () => {
    const png = encodePng(2, 2, new Float32Array(16).fill(1), false).toString("base64");
    const page = await consoleWith({ files: { "/home/ana/.orvalen/images/foto.png": png } });
    await selectSong(page, song());
    const freezeImage = (path) =>
      withStores(page, (s, path) => {
        s.projection.getState().setIsFrozen(false);
        s.projection.getState().setFrozenContent({
          type: "image", content: "", title: "foto.png", background: null, itemType: "image",
          titleColor: "", lyricsColor: "", projectionMode: "", subtitleFontSize: 66, imagePath: path,
        });
        s.projection.getState().setIsFrozen(true);
      }, path);
    await freezeImage("/home/ana/.orvalen/images/foto.png");
    await page.waitForSelector('[data-testid=preview-primary] img[alt="Congelado"]');
    const shown = await page.$eval('[data-testid=preview-primary] img', (img) => {
      const frame = img.closest("[data-testid=preview-primary]").getBoundingClientRect();
      const r = img.getBoundingClientRect();
      return { fills: Math.abs(r.width - frame.width) < 0.5 && Math.abs(r.height - frame.height) < 0.5, fit: getComputedStyle(img).objectFit };
    });
    assert.deepEqual(shown, { fills: true, fit: "fill" });

    await freezeImage("/home/ana/.orvalen/images/sumiu.png");
    await page.waitForSelector('[data-testid=preview-primary] [role="img"]');
    assert.equal((await preview(page)).tile, "Erro ao carregar Congelado");
    await finish(page);
  });

  it("counts the slides and shows the next one while projecting; the last slide fills the column", async () => {
    const page = await consoleWith();
    await selectSong(page, song());
    assert.equal(await text(page, "slide-count"), "4 estrofes");
    assert.equal(await text(page, "slide-counter"), "Estrofe 1 de 425%");
    await startProjecting(page);
    assert.equal(await text(page, "preview-secondary-label"), "Próximo slide");
    assert.match((await preview(page, "secondary")).content, /^NA CIDADE/);
    const box = await page.$eval("[data-testid=preview-box]", (b) => ({ width: b.clientWidth, height: b.clientHeight }));
    const fit = (width, height) => Math.min(width, height * (16 / 9));
    const twoUp = await preview(page);
    close(twoUp.frameWidth, fit(box.width, (box.height - 20 - 2 * 8) / 2), 0.5, "each of two previews");
    close((await preview(page, "secondary")).frameWidth, twoUp.frameWidth, 0.01, "both previews alike");

    await page.getByRole("button", { name: "Próximo" }).click();
    await page.waitForFunction(() => document.querySelector("[data-testid=slide-counter]")?.textContent === "Estrofe 2 de 450%");
    const bar = await page.$eval("[data-testid=slide-progress]", (track) => track.firstElementChild.offsetWidth / track.offsetWidth);
    close(bar, 0.5, 0.01, "progress");
    assert.ok(!(await page.getByRole("button", { name: "Anterior" }).isDisabled()));

    await withStores(page, (s) => s.songs.getState().setActiveSlideIndex(3));
    await page.waitForFunction(() => !document.querySelector("[data-testid=preview-secondary]"));
    const single = await preview(page);
    close(single.frameWidth, fit(box.width, box.height), 0.5, "one preview takes the whole column");
    assert.ok(single.frameWidth > twoUp.frameWidth);
    assert.equal(await text(page, "slide-counter"), "Estrofe 4 de 4100%");
    assert.ok(await page.getByRole("button", { name: "Próximo" }).isDisabled());
    await finish(page);
  });

  it("scrolls the active slide card into view and moves the focus with the Próximo button", async () => {
    const page = await consoleWith();
    const many = Array.from({ length: 30 }, (_, i) => `Estrofe número ${i + 1}`).join("\n\n");
    await selectSong(page, song({ content: many }));
    await startProjecting(page);
    const visible = (index) =>
      page.evaluate((index) => {
        const list = document.querySelector("[data-testid=slide-list]").getBoundingClientRect();
        const card = document.querySelector(`[data-slide-card='${index}']`).getBoundingClientRect();
        return card.top >= list.top - 0.5 && card.bottom <= list.bottom + 0.5;
      }, index);
    assert.equal(await visible(24), false);

    await withStores(page, (s) => s.songs.getState().setActiveSlideIndex(23));
    await page.waitForFunction(() => {
      const list = document.querySelector("[data-testid=slide-list]").getBoundingClientRect();
      const card = document.querySelector("[data-slide-card='23']").getBoundingClientRect();
      return card.bottom <= list.bottom + 0.5 && card.top >= list.top - 0.5;
    });
    await page.getByRole("button", { name: "Próximo" }).click();
    await page.waitForFunction(() => document.activeElement?.dataset.slideCard === "24");
    await page.waitForFunction(() => {
      const list = document.querySelector("[data-testid=slide-list]").getBoundingClientRect();
      const card = document.querySelector("[data-slide-card='24']").getBoundingClientRect();
      return card.bottom <= list.bottom + 0.5 && card.top >= list.top - 0.5;
    });
    assert.equal(await page.$eval("[data-slide-card='24']", (c) => c.getAttribute("aria-current")), "true");

    // Enter on a focused card selects it, as a click does.
    await page.locator("[data-slide-card='20']").focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__orvalenTest.state().activeSlideIndex === 20);
    await finish(page);
  });

  it("on the Bible tab a double click adds the verse to the service list and a single click selects it", async () => {
    const page = await consoleWith();
    await withStores(page, (s, passage) => {
      s.ui.setState({ activeTab: "bible" });
      s.bible.getState().setSelectedBibleSong(passage);
    }, PASSAGE);
    await page.waitForSelector("[data-slide-card='1']");
    assert.equal(await page.$eval("[data-slide-card='1']", (c) => c.innerText.split("\n")[0]), "VERSÍCULO 2");

    await page.locator("[data-slide-card='1']").dblclick();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().biblePlaylist.length === 1);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    assert.deepEqual(await withStores(page, (s) => s.bible.getState().biblePlaylist), [
      { title: "João 3:17", content: "[João 3:17]\n17. Porque Deus enviou o seu Filho ao mundo", collection: "Bíblia" },
    ]);
    assert.equal(await withStores(page, (s) => s.bible.getState().activeBibleSlideIndex), 0, "a double click selects nothing");

    await page.locator("[data-slide-card='1']").click();
    await page.waitForFunction(() => window.__orvalenHarness.stores.bible.getState().activeBibleSlideIndex === 1);
    assert.equal(await withStores(page, (s) => s.bible.getState().biblePlaylist.length), 1);
    assert.equal(await text(page, "slide-counter"), "Versículo 2 de 2100%");
    assert.equal((await preview(page)).titleText, "JOÃO 3:17");

    // Subtitle mode applies to songs only: the passage keeps its look and publishes no size.
    await withStores(page, (s) => {
      s.settings.getState().setSubtitleFontSize(50);
      s.settings.setState({ projectionMode: "subtitle" });
      s.bible.getState().setActiveBibleSlideIndex(0);
    });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    const p = await preview(page);
    assert.equal(p.colour, "rgb(0, 0, 0)");
    assert.equal(p.titleText, "JOÃO 3:16");
    assert.equal(await withStores(page, (s) => s.settings.getState().subtitleFontSize), 50);
    await finish(page);
  });

  it("opens the song's page through the opener, encoding the service id", async () => {
    const page = await consoleWith();
    await selectSong(page, song({ apiId: "a b/../c?d" }));
    assert.equal(await page.$eval("[data-testid=song-page-link] span:last-child", (s) => s.textContent), "orvalen.invalid/louvores/a%20b%2F..%2Fc%3Fd");
    await page.getByRole("button", { name: /Acessar no Orvalen/ }).click();
    await page.waitForFunction(() => window.__ORVALEN_FAKE__.callsOf("plugin:opener|open_url").length === 1);
    assert.deepEqual(await page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("plugin:opener|open_url")), [
      { url: "https://orvalen.invalid/louvores/a%20b%2F..%2Fc%3Fd" },
    ]);
    await selectSong(page, song({ apiId: null }));
    await page.waitForFunction(() => !document.querySelector("[data-testid=song-page-link]"));
    await finish(page);
  });

  it("shows hostile titles, lyrics and search text as text", async () => {
    const page = await consoleWith();
    const hostile = `<img src=x onerror="window.__ran=1">`;
    await withStores(page, (s, q) => s.songs.getState().setSearchQuery(q), "img");
    await selectSong(page, song({ title: hostile, content: `${hostile}\nfim`, number: null }));
    await page.waitForSelector("[data-testid=preview-primary] [data-slide-layer=content]");
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.$$eval("img[src=x]", (imgs) => imgs.length), 0);
    assert.equal(await text(page, "item-name"), hostile);
    assert.deepEqual(await page.$$eval("[data-testid=item-name] mark", (m) => m.map((e) => e.textContent)), ["img"]);
    assert.equal(await page.$eval("[data-slide-card='0']", (c) => c.innerText.split("\n").at(-1)), "FIM");
    await finish(page);
  });

  it("in both themes: the live border while projecting, the frozen one under F10, the empty panel after stopping", async () => {
    // The preview's border colour, and whether the page's theme is the one asked for.
    const look = (page) =>
      page.evaluate(() => ({
        border: document.querySelector("[data-testid=preview-primary]")?.getAttribute("data-border") ?? null,
        dark: document.documentElement.classList.contains("dark"),
      }));
    for (const theme of ["light", "dark"]) {
      const page = await consoleWith({ settings: { theme } });
      await selectSong(page, song());
      assert.deepEqual(await look(page), { border: "plain", dark: theme === "dark" });
      await startProjecting(page);
      await page.evaluate(() => document.fonts.ready);
      assert.deepEqual(await look(page), { border: "live", dark: theme === "dark" });
      await page.screenshot({ path: artifactPath(`panel-projecting-${theme}.png`) });
      await page.keyboard.press("F10");
      await page.waitForSelector("[data-testid=preview-primary][data-border=frozen]");
      assert.equal(await page.evaluate(() => window.__orvalenHarness.stores.projection.getState().isFrozen), true);
      await page.screenshot({ path: artifactPath(`panel-frozen-${theme}.png`) });
      await page.keyboard.press("F10");
      await page.waitForSelector("[data-testid=preview-primary][data-border=live]");
      await page.getByRole("button", { name: "Parar (Esc)" }).click();
      await page.getByRole("button", { name: "Projetar (F5)" }).waitFor();
      assert.equal(await page.evaluate(() => window.__orvalenHarness.stores.projection.getState().isProjecting), false);
      await selectSong(page, null);
      await page.waitForSelector("text=Selecione um louvor do culto");
      assert.equal(await page.locator("[data-testid=preview-primary]").count(), 0);
      await page.screenshot({ path: artifactPath(`panel-empty-${theme}.png`) });
      await finish(page);
    }
  });
});
