// The phone page in Chromium at a phone's size against the real server for
// phones on loopback (tests/remote/page_server.cpp: the loopback test
// configuration, a real song database and a console stand-in that executes and
// acknowledges the commands), plus the slide cleaner's fuzz in a real browser.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { PAGE_SERVER, PHONE, artifactPath, launchBrowser, phonePage, startPageServer, startServer } from "./support.mjs";

async function pair(page, code) {
  const field = page.getByLabel("Código");
  await field.fill("");
  await field.pressSequentially(code);
  await page.getByRole("button", { name: "Entrar" }).click();
}

const preview = (page) => page.locator("[data-preview-stage]");

async function waitState(server, check, what) {
  for (let i = 0; i < 100; i++) {
    const state = await server.state();
    if (check(state)) return state;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`console state never reached: ${what}`);
}

describe("phone page against the real server", () => {
  let server;
  let browser;
  before(async () => {
    // Without the real server there is nothing to test against: fail, never pass by skipping.
    assert.ok(existsSync(PAGE_SERVER), `build remote_page_server first (${PAGE_SERVER}): scripts/build`);
    server = await startPageServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it("pairs with the code, stays logged in by token across a reload, and refuses a wrong code", async () => {
    const page = await phonePage(browser.context, `${server.base}/`);
    await page.getByRole("button", { name: "Entrar" }).waitFor();
    const wrong = server.info.code === "000000" ? "111111" : "000000";
    await pair(page, wrong);
    await page.getByRole("alert").filter({ hasText: "Código incorreto" }).waitFor();
    await page.screenshot({ path: artifactPath("remote-login-portrait.png") });
    assert.equal(await page.evaluate(() => localStorage.getItem("orvalen.remote.token")), null);

    await pair(page, server.info.code);
    await page.getByText("Conectado", { exact: true }).first().waitFor();
    // The submit started the keep-awake: a hidden, muted, looping inline clip that plays.
    const clip = await page.waitForFunction(() => {
      const v = document.querySelector("video");
      return v && v.currentTime > 0 && { muted: v.muted, loop: v.loop, inline: v.hasAttribute("playsinline"), error: v.error?.code ?? null };
    });
    assert.deepEqual(await clip.jsonValue(), { muted: true, loop: true, inline: true, error: null });
    const token = await page.evaluate(() => localStorage.getItem("orvalen.remote.token"));
    assert.match(token, /^[0-9a-f]{64}$/);

    await page.reload();
    await page.getByRole("tab", { name: /Ao vivo/ }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Entrar" }).count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("orvalen.remote.token")), token);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("pairs through the link's key and clears it from the address bar", async () => {
    const page = await phonePage(browser.context, server.info.url);
    await page.getByRole("tab", { name: /Ao vivo/ }).waitFor();
    assert.equal(page.url(), `${server.base}/`);
    // The entry was replaced, not added: going back leaves the page.
    await page.goBack();
    assert.ok(!page.url().includes("#k="), page.url());
    await page.close();
  });

  it("searches without accents, projects after the confirmation, steps, freezes and stops with two taps", async () => {
    const page = await phonePage(browser.context, server.info.url);
    await page.getByRole("img", { name: "Prévia: nada na tela" }).waitFor();
    await page.getByRole("button", { name: "Escolher louvor" }).click();

    await page.getByLabel("Buscar louvor").fill("acao de gracas");
    await page.getByRole("button", { name: /Ação de graças/ }).click();
    const dialog = page.getByRole("dialog", { name: "Projetar 'Ação de graças'?" });
    await dialog.waitFor();
    await page.screenshot({ path: artifactPath("remote-songs-confirm-portrait.png") });
    await dialog.getByRole("button", { name: "Projetar" }).click();
    // The page swallows every click for 400 ms after the confirming tap.
    const guardEnds = Date.now() + 450;
    await page.getByRole("img", { name: "Prévia: Ação de graças" }).waitFor();
    await preview(page).getByText("Damos graças ao Senhor").waitFor();
    // The background comes from "/bg/" with the session token, and is served.
    const bg = await page.locator("[data-slide-layer=background]").evaluate((el) => el.style.backgroundImage);
    assert.match(bg, /^url\("\/bg\/builtin\/bg-song\.png\?t=[0-9a-f]{64}"\)$/);
    const bgStatus = await page.evaluate(async (u) => (await fetch(u)).status, bg.slice(5, -2));
    assert.equal(bgStatus, 200);

    // Strophe buttons and "Próximo".
    await page.waitForTimeout(Math.max(0, guardEnds - Date.now()));
    await page.getByRole("button", { name: "Estrofe 2" }).click();
    await preview(page).getByText("Sua misericórdia").waitFor();
    assert.equal(await page.getByRole("button", { name: "Estrofe 2" }).getAttribute("aria-current"), "true");
    await page.getByRole("button", { name: "Estrofe 1" }).click();
    await preview(page).getByText("Damos graças ao Senhor").waitFor();
    await page.getByRole("button", { name: /Próximo/ }).click();
    await preview(page).getByText("Sua misericórdia").waitFor();
    await page.screenshot({ path: artifactPath("remote-live-portrait.png") });

    // Frozen: "Próximo" is refused on the phone and the console does not move.
    await page.getByRole("button", { name: /Congelar/ }).click();
    await page.getByText("Congelado", { exact: true }).waitFor();
    // Marked disabled for assistive technology, it still takes the tap.
    await page.getByRole("button", { name: /Próximo/ }).click({ force: true });
    await page.getByText("Descongele antes de mudar").first().waitFor();
    const frozen = await server.state();
    assert.equal(frozen.isFrozen, true);
    assert.equal(frozen.activeIndex, 1);
    await page.getByRole("button", { name: /Parar/ }).click({ force: true });
    await page.getByText("Descongele antes de parar").first().waitFor();
    await page.getByRole("button", { name: /Descongelar/ }).click();
    await page.getByRole("button", { name: /Congelar/ }).waitFor();

    // Two taps stop; the first only arms the button.
    await page.getByRole("button", { name: /Parar/ }).click();
    await page.getByRole("button", { name: "Toque de novo para parar" }).waitFor();
    assert.equal((await server.state()).isProjecting, true);
    await page.getByRole("button", { name: "Toque de novo para parar" }).click();
    await page.getByRole("img", { name: "Prévia: nada na tela" }).waitFor();
    await waitState(server, (s) => !s.isProjecting, "stopped");

    // The playlist projects its entry; the landscape layout with a slide on screen.
    await page.getByRole("tab", { name: /Playlist/ }).click();
    await page.screenshot({ path: artifactPath("remote-playlist-portrait.png") });
    await page.getByRole("button", { name: /Oceanos/ }).click();
    await page.getByRole("img", { name: "Prévia: Oceanos" }).waitFor();
    await page.setViewportSize({ width: PHONE.height, height: PHONE.width });
    await preview(page).getByText("Tu me chamas sobre as águas").waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: artifactPath("remote-live-landscape.png") });
    await page.setViewportSize(PHONE);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("projects a run of Bible verses from the console's books", async () => {
    const page = await phonePage(browser.context, server.info.url);
    await page.getByRole("tab", { name: /Bíblia/ }).click();
    // The console's slot "ACF" carries the BLIVRE text: the phone names it as the console does.
    await page.getByText("Versão BLIVRE", { exact: true }).waitFor();
    assert.equal(await page.getByText("Versão ACF").count(), 0);
    await page.getByRole("button", { name: "João" }).click();
    await page.getByRole("button", { name: "Capítulo 3", exact: true }).click();
    await page.getByRole("button", { name: /^16 Porque Deus/ }).click();
    await page.getByRole("button", { name: /^18 Verso 18/ }).click();
    // The last verse, brought to the bottom of the list, stands whole above the project button.
    const projectButton = page.getByRole("button", { name: "Projetar João 3:16-18" });
    const last = page.getByRole("button", { name: /^18 Verso 18/ });
    // As the browser brings a verse into view for a tap or a focus: to the list's bottom edge.
    await last.evaluate((el) => el.scrollIntoView({ block: "end" }));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const lastBox = await last.boundingBox();
    const buttonBox = await projectButton.boundingBox();
    assert.ok(lastBox.y + lastBox.height <= buttonBox.y, `verse 18 ends at ${lastBox.y + lastBox.height}, the button starts at ${buttonBox.y}`);
    const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest("button")?.textContent ?? "", {
      x: lastBox.x + lastBox.width / 2,
      y: lastBox.y + lastBox.height - 2,
    });
    assert.match(hit, /^18/, "the bottom of verse 18 takes the tap");
    await page.screenshot({ path: artifactPath("remote-bible-portrait.png") });
    await projectButton.click();
    await page.getByRole("img", { name: "Prévia: João 3" }).waitFor();
    await preview(page).getByText("Porque Deus amou o mundo").waitFor();
    // The badge stays off the slide, so the reference in its title band shows whole.
    const badge = await page.getByText("Prévia", { exact: true }).boundingBox();
    const title = await preview(page).locator("[data-slide-layer=title]").boundingBox();
    const stage = await preview(page).boundingBox();
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    assert.ok(title, "the Bible slide has its title band");
    assert.ok(!overlaps(badge, title), `badge ${JSON.stringify(badge)} over the title band ${JSON.stringify(title)}`);
    assert.ok(!overlaps(badge, stage), `badge ${JSON.stringify(badge)} over the slide ${JSON.stringify(stage)}`);
    await page.screenshot({ path: artifactPath("remote-bible-live-portrait.png") });
    const state = await server.state();
    assert.equal(state.activeIndex, 15);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// Random markup for the cleaner: nested elements of every kind, SVG and MathML,
// entities, comments, and attributes (script URLs and handlers) on everything.
function fuzzCases(count, seed = 7) {
  let s = seed;
  const rand = (n) => {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    return s % n;
  };
  const pick = (list) => list[rand(list.length)];
  const TAGS = ["span", "br", "div", "b", "i", "a", "img", "script", "style", "template", "svg", "math", "iframe",
    "object", "embed", "form", "input", "video", "audio", "source", "table", "td", "p", "textarea", "noscript",
    "title", "xmp", "plaintext", "select", "option", "foreignObject", "animate", "set", "mi", "mtext", "annotation-xml",
    "use", "image", "base", "link", "meta", "body", "html", "frameset", "details"];
  const ATTRS = ["class", "style", "onclick", "onerror", "onload", "onfocus", "onanimationstart", "href", "src",
    "xlink:href", "srcdoc", "formaction", "action", "data", "autofocus", "open", "id", "name", "values", "attributeName"];
  const VALUES = ["javascript:window.__fuzzRan=1", "window.__fuzzRan=1", "text-yellow-400", "font-bold italic",
    "text-yellow-400 evil", "x\" onerror=\"window.__fuzzRan=1", "data:text/html,<script>window.__fuzzRan=1</script>",
    "background:url(javascript:window.__fuzzRan=1)", "&#106;avascript:window.__fuzzRan=1", "animation:remote-fade 1s"];
  const TEXTS = ["texto", "&lt;script&gt;", "&amp;", "&#60;b&#62;", "<!-- c -->", "<![CDATA[x]]>", "]]>", "<", ">", "\"'", "ç ã ê"];
  const node = (depth) => {
    if (depth > 4 || rand(4) === 0) return pick(TEXTS);
    const tag = pick(TAGS);
    let attrs = "";
    for (let i = rand(4); i > 0; i--) attrs += ` ${pick(ATTRS)}="${pick(VALUES)}"`;
    let inner = "";
    for (let i = rand(4); i > 0; i--) inner += node(depth + 1);
    return rand(6) === 0 ? `<${tag}${attrs}>${inner}` : `<${tag}${attrs}>${inner}</${tag}>`;
  };
  return Array.from({ length: count }, () => {
    let html = "";
    for (let i = 1 + rand(3); i > 0; i--) html += node(0);
    return html;
  });
}

describe("slide cleaner in Chromium", () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it("leaves only text, br and span with the marker classes, and nothing runs", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/`);
    await page.waitForFunction(() => window.__orvalenHarness);
    const cases = fuzzCases(3000);
    const problems = await page.evaluate(async (cases) => {
      const MARKERS = new Set(["text-yellow-400", "font-bold", "italic"]);
      const found = [];
      const host = document.createElement("div");
      document.body.appendChild(host);
      const check = (node, html) => {
        for (const child of node.childNodes) {
          if (child.nodeType === Node.TEXT_NODE) continue;
          if (child.nodeType !== Node.ELEMENT_NODE) {
            found.push(`node type ${child.nodeType} from ${html}`);
            continue;
          }
          const name = child.localName;
          const attrs = child.getAttributeNames();
          if (name === "br" && attrs.length === 0) continue;
          if (name === "span" && attrs.every((a) => a === "class") && [...child.classList].every((c) => MARKERS.has(c))) {
            check(child, html);
            continue;
          }
          found.push(`<${name} ${attrs.join(" ")}> from ${html}`);
        }
      };
      for (const html of cases) {
        const out = window.__orvalenHarness.sanitizeSlideHtml(html);
        // The result goes live into the page, as the renderer puts it.
        host.innerHTML = out;
        check(host, html);
        // Cleaning the cleaned text changes nothing.
        if (window.__orvalenHarness.sanitizeSlideHtml(out) !== out) found.push(`not stable: ${html}`);
      }
      await new Promise((r) => setTimeout(r, 300));
      if (window.__fuzzRan) found.push("a handler ran");
      return found.slice(0, 5);
    }, cases);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
