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

/** Computed style properties of the first element matching `selector`, or null when there is none. */
function styleOf(selector, props) {
  return page.evaluate(
    ({ selector, props }) => {
      const el = document.querySelector(selector);
      if (!el) return null;
      const style = getComputedStyle(el);
      return Object.fromEntries(props.map((p) => [p, style[p]]));
    },
    { selector, props },
  );
}

function rectOf(selector) {
  return page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
}

/** The pixel rectangle of an area (percent of the 1920 × 1080 window). */
const pixels = (area) => ({
  left: (area.left * 1920) / 100,
  top: (area.top * 1080) / 100,
  width: (area.width * 1920) / 100,
  height: (area.height * 1080) / 100,
});

function assertRect(actual, expected, message) {
  for (const key of Object.keys(expected)) {
    assert.ok(Math.abs(actual[key] - expected[key]) < 0.5, `${message}: ${key} ${actual[key]} != ${expected[key]}`);
  }
}

const layers = () =>
  page.$$eval("[data-slide-layer]", (els) => els.map((el) => el.getAttribute("data-slide-layer")).sort());

// Distinct areas, so that the one a slide is drawn in can be told from the others.
const DISTINCT_AREAS = {
  title_area: { top: 0, left: 0, width: 100, height: 12 },
  content_area: { top: 12, left: 0, width: 100, height: 88 },
  lyrics_area: { top: 5, left: 10, width: 80, height: 90 },
  bible_title_area: { top: 0, left: 0, width: 100, height: 20 },
  bible_content_area: { top: 20, left: 5, width: 90, height: 80 },
};

const OUTLINE =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";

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
    name: "image",
    p: { item_type: "image", is_image: true, image_path: "/home/u/.orvalen/images/foto.png", title: "", content: "", transition: "fade" },
    selector: '[role="img"][aria-label="Projeção"] img',
  },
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

  it("fits the text once when it is drawn, and again when its box is resized", async () => {
    // Counts the font sizes the content box is given: one fit tries at most
    // the base size, then halves the range [8, 120] down to half a pixel.
    await page.evaluate(() => {
      window.__sizesSet = 0;
      new MutationObserver((records) => {
        window.__sizesSet += records.filter((r) => r.target.getAttribute?.("data-slide-layer") === "content").length;
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["style"] });
    });
    await show(page, payload({ title: "Curto", content: LONG_VERSES, token: ++token, lyrics_size: 120 }));
    await page.evaluate(() => document.fonts.ready);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const oneFit = 2 + Math.ceil(Math.log2((120 - 8) / 0.5));
    const set = await page.evaluate(() => window.__sizesSet);
    assert.ok(set <= oneFit, `the text was fitted more than once: ${set} sizes set`);

    const size = () => page.$eval('[data-slide-layer="content"]', (box) => parseFloat(box.style.fontSize));
    const full = await size();
    assert.ok(full < 120, `size ${full}`);
    try {
      await page.setViewportSize({ width: 960, height: 540 });
      await page.waitForFunction((full) => parseFloat(document.querySelector('[data-slide-layer="content"]').style.fontSize) < full * 0.7, full);
    } finally {
      await page.setViewportSize({ width: 1920, height: 1080 });
    }
    await page.waitForFunction((full) => parseFloat(document.querySelector('[data-slide-layer="content"]').style.fontSize) === full, full);
    assert.deepEqual(await overflowingBoxes(), []);
  });

  it("draws the clock at bottom-right 153.6 px above the bottom and 96 px from the right", async () => {
    await show(page, payload({ item_type: "clock", content: "10:00", clock_position: "bottom-right", token: ++token }));
    const box = await page.$eval("[data-clock-text]", (el) => el.getBoundingClientRect().toJSON());
    assert.ok(Math.abs(1080 - box.bottom - 153.6) < 1, `bottom gap ${1080 - box.bottom}`);
    assert.ok(Math.abs(1920 - box.right - 96) < 1, `right gap ${1920 - box.right}`);
  });

  it("draws subtitles on chroma green, at the bottom of the lyrics area, unwrapped and outlined", async () => {
    const long = "UMA LINHA TÃO LONGA QUE NA LARGURA DA ÁREA DE LETRA ELA CERTAMENTE QUEBRARIA EM DUAS OU MAIS LINHAS";
    const area = { top: 10, left: 5, width: 90, height: 80 };
    await show(page, payload({
      projection_mode: "subtitle",
      title: "Não aparece",
      content: `${long}<br />SEGUNDA`,
      lyrics_size: 60,
      lyrics_weight: null,
      lyrics_color: null,
      background: "/backgrounds/bg-song.png",
      lyrics_area: area,
      token: ++token,
    }));
    await page.screenshot({ path: artifactPath("slide-subtitle.png") });
    assert.deepEqual(await layers(), ["content"], "no background, dimming or title");
    assert.deepEqual(await styleOf("[data-slide-type]", ["backgroundColor"]), { backgroundColor: "rgb(0, 255, 0)" });
    const box = await rectOf('[data-slide-layer="content"]');
    assertRect(box, pixels(area), "subtitle box");
    const text = await rectOf('[data-slide-layer="content"] > div');
    const padding = 0.02 * 1920;
    assert.ok(Math.abs(box.top + box.height - padding - (text.top + text.height)) < 0.5, "text at the bottom");
    assert.ok(Math.abs(box.left + box.width / 2 - (text.left + text.width / 2)) < 0.5, "text centred");
    assert.ok(Math.abs(text.height - 2 * 60 * 1.3) < 0.5, `two lines, no wrapping: ${text.height}`);
    const style = await page.$eval(
      '[data-slide-layer="content"] > div',
      (el, outline) => {
        const probe = document.createElement("div");
        probe.style.textShadow = outline;
        document.body.appendChild(probe);
        const want = getComputedStyle(probe).textShadow;
        probe.remove();
        const s = getComputedStyle(el);
        return {
          whiteSpace: s.whiteSpace,
          outline: s.textShadow === want,
          fontSize: s.fontSize,
          fontWeight: s.fontWeight,
          color: s.color,
          lineHeight: s.lineHeight,
        };
      },
      OUTLINE,
    );
    assert.deepEqual(style, {
      whiteSpace: "nowrap",
      outline: true,
      fontSize: "60px",
      fontWeight: "700",
      color: "rgb(255, 255, 255)",
      lineHeight: "78px",
    });

    for (const size of [null, 0]) {
      await show(page, payload({ projection_mode: "subtitle", content: "CURTO", lyrics_size: size, token: ++token }));
      assert.deepEqual(await styleOf('[data-slide-layer="content"]', ["fontSize"]), { fontSize: "66px" }, `size ${size}`);
    }
  });

  it("draws the clock as plain, bold, equal-width text on its own colour", async () => {
    await show(page, payload({ item_type: "clock", content: "19:30", lyrics_size: 200, clock_position: "bottom-right", clock_bg_color: "#101830", lyrics_weight: null, lyrics_color: null, background: "/backgrounds/bg-song.png", token: ++token }));
    await page.screenshot({ path: artifactPath("slide-clock.png") });
    assert.deepEqual(await layers(), [], "no slide layers");
    assert.deepEqual(await styleOf('[data-projection="clock"]', ["backgroundColor", "backgroundImage"]), {
      backgroundColor: "rgb(16, 24, 48)",
      backgroundImage: "none",
    });
    assert.deepEqual(
      await styleOf("[data-clock-text]", ["fontSize", "fontWeight", "fontVariantNumeric", "color", "textShadow"]),
      {
        fontSize: "200px",
        fontWeight: "700",
        fontVariantNumeric: "tabular-nums",
        color: "rgb(255, 255, 255)",
        textShadow: "rgba(0, 0, 0, 0.5) 0px 4px 20px",
      },
    );
    assert.equal(await page.$eval("[data-clock-text]", (el) => el.textContent), "19:30");
  });

  it("draws an empty slide as its background under the dimming, with no text", async () => {
    await show(page, payload({ item_type: "empty", title: "Não aparece", content: "", background: "/backgrounds/bg-song.png", token: ++token }));
    await page.screenshot({ path: artifactPath("slide-empty.png") });
    assert.deepEqual(await layers(), ["background", "content", "dim"]);
    // The page's own decoded image element of the picture, stretched over the whole slide.
    const image = await page.$eval('[data-slide-layer="background"] img', (el) => ({ src: el.getAttribute("src"), decoding: el.getAttribute("decoding") }));
    assert.deepEqual(image, { src: "/backgrounds/bg-song.png", decoding: "sync" });
    assert.deepEqual(await styleOf('[data-slide-layer="background"] img', ["objectFit", "position", "width", "height"]), {
      objectFit: "fill",
      position: "absolute",
      width: `${await page.evaluate(() => innerWidth)}px`,
      height: `${await page.evaluate(() => innerHeight)}px`,
    });
    assert.deepEqual(await styleOf('[data-slide-layer="background"]', ["zIndex"]), { zIndex: "0" });
    assert.deepEqual(await styleOf('[data-slide-layer="dim"]', ["backgroundColor", "zIndex"]), { backgroundColor: "rgba(0, 0, 0, 0.3)", zIndex: "1" });
    assert.equal(await page.$eval("#root", (el) => el.textContent), "");

    await show(page, payload({ item_type: "empty", background: null, token: ++token }));
    assert.deepEqual(await layers(), ["content", "dim"], "no image without a background");
    assert.deepEqual(await styleOf("[data-slide-type]", ["backgroundColor"]), { backgroundColor: "rgb(0, 0, 0)" });
  });

  const TITLE_ROWS = [
    { name: "song with a title", p: { title: "Título" }, title: "title_area", content: "content_area" },
    { name: "song without a title", p: { title: "" }, title: null, content: "lyrics_area" },
    { name: "empty slide with a title", p: { item_type: "empty", title: "Título" }, title: null, content: "lyrics_area" },
    { name: "subtitle mode with a title", p: { projection_mode: "subtitle", title: "Título" }, title: null, content: "lyrics_area" },
    { name: "Bible in subtitle mode", p: { item_type: "bible", projection_mode: "subtitle", title: "João 3:16" }, title: "bible_title_area", content: "bible_content_area" },
  ];
  for (const row of TITLE_ROWS) {
    it(`places the title and the text by the slide's kind: ${row.name}`, async () => {
      await show(page, payload({ content: "X", ...DISTINCT_AREAS, ...row.p, token: ++token }));
      const title = await page.$('[data-slide-layer="title"]');
      if (row.title === null) assert.equal(title, null, "title drawn");
      else assertRect(await rectOf('[data-slide-layer="title"]'), pixels(DISTINCT_AREAS[row.title]), "title box");
      assertRect(await rectOf('[data-slide-layer="content"]'), pixels(DISTINCT_AREAS[row.content]), "content box");
    });
  }

  it("draws text that overflows even at 8 px at 8 px, clipped by its box", async () => {
    const lines = Array.from({ length: 300 }, (_, i) => `LINHA ${i}`).join("<br />");
    const title = "Um título muito comprido para uma área de título tão baixa ".repeat(4);
    await show(page, payload({ title, content: lines, title_area: { top: 0, left: 0, width: 100, height: 1 }, content_area: { top: 1, left: 0, width: 100, height: 99 }, token: ++token }));
    const sizes = await page.$$eval("[data-fit-box]", (boxes) =>
      boxes.map((b) => ({
        layer: b.getAttribute("data-slide-layer"),
        size: getComputedStyle(b).fontSize,
        clips: getComputedStyle(b).overflow,
        over: b.firstElementChild.getBoundingClientRect().height > b.clientHeight,
      })),
    );
    assert.deepEqual(
      sizes.sort((a, b) => a.layer.localeCompare(b.layer)),
      [
        { layer: "content", size: "8px", clips: "hidden", over: true },
        { layer: "title", size: "8px", clips: "hidden", over: true },
      ],
    );
  });

  // What the operator chose is drawn; a missing, empty or unknown weight falls back to the element's default.
  const WEIGHT_ROWS = [
    ["song title", { title_weight: null }, "title", "700"],
    ["song title", { title_weight: "" }, "title", "700"],
    ["song title", { title_weight: "pesada" }, "title", "700"],
    ["song title", { title_weight: "semibold" }, "title", "600"],
    ["song title", { title_weight: "normal" }, "title", "400"],
    ["song lyrics", { lyrics_weight: null }, "lyrics", "700"],
    ["song lyrics", { lyrics_weight: "" }, "lyrics", "700"],
    ["song lyrics", { lyrics_weight: "0" }, "lyrics", "700"],
    ["song lyrics", { lyrics_weight: "black" }, "lyrics", "900"],
    ["song lyrics", { lyrics_weight: " Medium " }, "lyrics", "500"],
    ["song lyrics", { lyrics_weight: "350" }, "lyrics", "350"],
    ["Bible verse", { item_type: "bible", lyrics_weight: null }, "lyrics", "500"],
    ["Bible verse", { item_type: "bible", lyrics_weight: "pesada" }, "lyrics", "500"],
    ["Bible verse", { item_type: "bible", lyrics_weight: "medium" }, "lyrics", "500"],
    ["Bible verse", { item_type: "bible", lyrics_weight: "bold" }, "lyrics", "700"],
    ["Bible title", { item_type: "bible", title_weight: "constructor" }, "title", "700"],
    ["subtitle", { projection_mode: "subtitle", lyrics_weight: null }, "subtitle", "700"],
    ["subtitle", { projection_mode: "subtitle", lyrics_weight: "pesada" }, "subtitle", "700"],
    ["subtitle", { projection_mode: "subtitle", lyrics_weight: "semibold" }, "subtitle", "600"],
  ];
  const WEIGHT_TARGETS = {
    title: '[data-slide-layer="title"] h1',
    lyrics: '[data-slide-layer="content"] .projection-shadow',
    subtitle: '[data-slide-layer="content"] > div',
  };
  it("draws each element at the weight chosen, or at its default when there is none", async () => {
    const wrong = [];
    for (const [name, fields, target, want] of WEIGHT_ROWS) {
      // A fresh slide each time: an ignored inline weight would keep the previous row's.
      await show(page, payload({ item_type: "clock", content: "00:00", token: ++token }));
      await show(page, payload({ title: "Título", content: "X", ...fields, token: ++token }));
      const got = (await styleOf(WEIGHT_TARGETS[target], ["fontWeight"]))?.fontWeight;
      if (got !== want) wrong.push(`${name} ${JSON.stringify(fields)}: ${got}, want ${want}`);
    }
    assert.deepEqual(wrong, []);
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
      // The slide's own background picture is the only image allowed.
      elements: document.querySelectorAll('#root script, #root img:not([data-slide-layer="background"] img)').length,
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
