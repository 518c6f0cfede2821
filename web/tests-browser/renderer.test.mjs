// The projection page in Chromium at 1920 × 1080: every kind of slide draws,
// fitted text never overflows its box, and hostile lyrics stay text.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { encodePng } from "../scripts/png.mjs";
import { artifactPath, launchBrowser, openProjection, payload, payloadFromArgs, show, startServer } from "./support.mjs";

const MARK = '<span class="text-yellow-400 font-bold italic">';

function testImageBase64() {
  const w = 320;
  const h = 180;
  const px = new Float32Array(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      px[i] = x / w;
      px[i + 1] = 0.6;
      px[i + 2] = y / h;
      px[i + 3] = 1;
    }
  return encodePng(w, h, px, false).toString("base64");
}

let server;
let browser;
let page;
let token = 100;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await openProjection(browser.context, server.url, {
    files: { "/home/u/.orvalen/images/foto.png": testImageBase64() },
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** Boxes whose fitted font size still lets their content overflow (ignoring those already at the 8 px floor). */
function overflowingBoxes() {
  return page.evaluate(() =>
    [...document.querySelectorAll("[data-fit-box]")]
      .filter((box) => parseFloat(box.style.fontSize) > 8)
      .filter((box) => box.scrollHeight > box.clientHeight || box.scrollWidth > box.clientWidth)
      .map((box) => box.getAttribute("data-slide-layer")),
  );
}

const LONG_VERSES = Array.from({ length: 14 }, (_, i) => `LINHA ${i + 1} DE UM LOUVOR MUITO LONGO QUE NÃO CABE NO TAMANHO BASE`).join("<br />");

const CASES = [
  {
    name: "song",
    p: { title: "12 - Grande é o Senhor", content: `GRANDE É O SENHOR<br />E MUI DIGNO DE LOUVOR<br />${MARK}(BIS)</span>`, background: "/backgrounds/bg-song.png" },
    selector: '[data-slide-layer="title"]',
  },
  {
    name: "song-long",
    p: { title: "Um título enorme que certamente não cabe em duas linhas no tamanho pedido pelo operador da projeção", title_size: 120, content: LONG_VERSES, background: "/backgrounds/bg-song-body.png" },
    selector: '[data-slide-layer="content"]',
  },
  {
    name: "bible",
    p: { item_type: "bible", title: "João 3:16", content: "<br />Porque Deus amou o mundo de tal maneira que deu o seu Filho unigênito", background: "/backgrounds/bg-bible.png", lyrics_size: 64, lyrics_weight: "medium", title_size: 40 },
    selector: ".bible-italic",
  },
  {
    name: "subtitle",
    p: { projection_mode: "subtitle", title: "Não aparece", content: "GRANDE É O SENHOR<br />E MUI DIGNO DE LOUVOR", lyrics_size: 60, background: "/backgrounds/bg-song.png" },
    selector: '[data-slide-layer="content"]',
  },
  {
    name: "image",
    p: { item_type: "image", is_image: true, image_path: "/home/u/.orvalen/images/foto.png", title: "", content: "", transition: "fade" },
    selector: 'img[alt="Projeção"]',
  },
  {
    name: "clock",
    p: { item_type: "clock", content: "19:30", lyrics_size: 200, clock_position: "bottom-right", clock_bg_color: "#101830" },
    selector: "[data-clock-text]",
  },
  { name: "empty", p: { item_type: "empty", background: "/backgrounds/bg-song.png" }, selector: '[data-slide-layer="dim"]' },
];

describe("projection renderer", () => {
  for (const c of CASES) {
    it(`draws ${c.name} slides`, async () => {
      await show(page, payload({ ...c.p, token: ++token }));
      await page.waitForSelector(c.selector);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: artifactPath(`slide-${c.name}.png`) });
      assert.deepEqual(await overflowingBoxes(), [], `${c.name}: a fitted box overflows`);
    });
  }

  it("keeps the base size when the content fits", async () => {
    await show(page, payload({ title: "Curto", content: "UMA LINHA", token: ++token, lyrics_size: 72, title_size: 32 }));
    const sizes = await page.$$eval("[data-fit-box]", (boxes) => boxes.map((b) => b.style.fontSize));
    assert.deepEqual(sizes.sort(), ["32px", "72px"]);
  });

  it("shrinks a long title to two lines within the width", async () => {
    await show(page, payload({ title: "Um título enorme que certamente não cabe em duas linhas no tamanho pedido", title_size: 150, content: "X", token: ++token }));
    const fit = await page.$eval('[data-slide-layer="title"]', (box) => {
      const h1 = box.firstElementChild;
      const lines = h1.offsetHeight / parseFloat(getComputedStyle(h1).lineHeight);
      return { size: parseFloat(box.style.fontSize), lines };
    });
    assert.ok(fit.size < 150 && fit.size >= 8, `size ${fit.size}`);
    assert.ok(fit.lines <= 2.1, `lines ${fit.lines}`);
  });

  it("draws the clock at bottom-right 153.6 px above the bottom and 96 px from the right", async () => {
    await show(page, payload({ item_type: "clock", content: "10:00", clock_position: "bottom-right", token: ++token }));
    const box = await page.$eval("[data-clock-text]", (el) => el.getBoundingClientRect().toJSON());
    assert.ok(Math.abs(1080 - box.bottom - 153.6) < 1, `bottom gap ${1080 - box.bottom}`);
    assert.ok(Math.abs(1920 - box.right - 96) < 1, `right gap ${1920 - box.right}`);
  });

  it("draws the weights named in the settings as numeric weights", async () => {
    await show(page, payload({ title: "Título", title_weight: "semibold", content: "X", lyrics_weight: "black", token: ++token }));
    const weights = await page.evaluate(() => ({
      title: getComputedStyle(document.querySelector('[data-slide-layer="title"] h1')).fontWeight,
      lyrics: getComputedStyle(document.querySelector(".projection-shadow:not(h1)")).fontWeight,
    }));
    assert.deepEqual(weights, { title: "600", lyrics: "900" });
  });

  it("shows markup that reaches the renderer as text", async () => {
    const hostile = '<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2">Olá<br />';
    await show(page, payload({ content: hostile, title: "<b>x</b>", token: ++token }));
    const result = await page.evaluate(() => ({
      pwned: window.__pwned ?? null,
      scripts: document.querySelectorAll("#root script, #root img").length,
      text: document.querySelector('[data-slide-layer="content"]').textContent,
      title: document.querySelector('[data-slide-layer="title"]').textContent,
    }));
    assert.equal(result.pwned, null);
    assert.equal(result.scripts, 0);
    assert.match(result.text, /<script>window.__pwned = 1<\/script>/);
    assert.equal(result.title, "<b>x</b>");
  });
});

describe("hostile song from the console to the projection", () => {
  it("renders lyrics with script and event attributes as text", async () => {
    const song = {
      id: 7,
      title: 'Louvor <img src=x onerror="window.__pwned=3">',
      content: '<script>window.__pwned=4</script>Primeira linha & "aspas"\n<img src=x onerror="window.__pwned=5">segunda',
      collection: "Hinário",
      apiId: null,
      number: 3,
      themeName: null,
      isOverride: false,
      addedAt: null,
      audioUrl: null,
      subtitle: null,
    };
    const consolePage = await browser.context.newPage();
    await consolePage.addInitScript((song) => {
      window.__ORVALEN_TEST_HOOK__ = true;
      window.__ORVALEN_FAKE_SETUP__ = (fake) => {
        fake.answer("search_songs", { songs: [song], total_count: 1 });
        fake.answer("get_monitors", [
          { name: "HDMI-1", label: "HDMI-1 (1920x1080)", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 },
        ]);
        fake.answer("plugin:webview|create_webview_window", (args) => {
          fake.windows.add(args.options.label);
          setTimeout(() => fake.emitNative("projection-ready", {}), 0);
          return null;
        });
      };
    }, song);
    await consolePage.goto(`${server.url}/index.html`);
    await consolePage.waitForFunction(() => window.__orvalenTest);
    await consolePage.evaluate(() => window.__orvalenTest.selectFirstSong());
    assert.equal(await consolePage.evaluate(() => window.__orvalenTest.startProjection()), true);
    const args = await consolePage.evaluate(() => window.__ORVALEN_FAKE__.callsOf("project_slide").at(-1));
    await consolePage.close();

    await show(page, payloadFromArgs(args, ++token));
    await page.screenshot({ path: artifactPath("slide-hostile-song.png") });
    const result = await page.evaluate(() => ({
      pwned: window.__pwned ?? null,
      elements: document.querySelectorAll("#root script, #root img").length,
      content: document.querySelector('[data-slide-layer="content"]').textContent,
      title: document.querySelector('[data-slide-layer="title"]').textContent,
    }));
    assert.equal(result.pwned, null);
    assert.equal(result.elements, 0);
    // Tags are dropped by the slide model; the text between them stays, as text.
    assert.equal(result.content, 'WINDOW.__PWNED=4PRIMEIRA LINHA & "ASPAS"SEGUNDA');
    assert.equal(result.title, 'Louvor <img src=x onerror="window.__pwned=3">'.replace(/^/, "3 - "));
  });
});
