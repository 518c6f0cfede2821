// A phone in headless Chromium (390×844) driven through the phone page of the
// real program: it opens the address read from the console's QR code (its "#k="
// fragment pairs it), searches a song typed without accents, projects it after
// the confirmation and, once the screen test says so, taps "Próximo" on the
// live tab. It prints one JSON line per thing it saw and saves screenshots.
//
//   node phone_page_client.mjs <address> <search text> <song title> <artifacts dir> <go file>
//
// After {"step":"projected"} it waits for <go file> to appear, so the test can
// look at the second monitor in between.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
// The browser tests' launcher: the same Chromium and flags, from the pages' packages.
import { PHONE, launchBrowser } from "../../web/tests-browser/support.mjs";

const [address, search, title, artifacts, goFile] = process.argv.slice(2);
const say = (fields) => process.stdout.write(`${JSON.stringify(fields)}\n`);
mkdirSync(artifacts, { recursive: true });
const shot = (page, name) => page.screenshot({ path: join(artifacts, name) });

async function waitForFile(path, ms) {
  for (const end = Date.now() + ms; Date.now() < end; ) {
    if (existsSync(path)) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

let browser;
let page;
try {
  browser = await launchBrowser(PHONE);
  page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && errors.push(m.text()));
  // The head names "/favicon.png", which the server does not serve.
  page.on("response", (r) => r.status() >= 400 && !r.url().endsWith("/favicon.png") && errors.push(`${r.status()} ${r.url()}`));

  await page.goto(address);
  await page.getByRole("tab", { name: /Ao vivo/ }).waitFor();
  await page.getByText("Conectado", { exact: true }).first().waitFor();
  say({ step: "paired", url: page.url(), token: /^[0-9a-f]{64}$/.test((await page.evaluate(() => localStorage.getItem("orvalen.remote.token"))) ?? "") });
  await shot(page, "phone-paired.png");

  await page.getByRole("tab", { name: /Louvores/ }).click();
  await page.getByLabel("Buscar louvor").fill(search);
  const hit = page.getByRole("button", { name: new RegExp(title) });
  await hit.first().waitFor();
  say({ step: "found", hits: await hit.count() });
  await hit.first().click();
  const dialog = page.getByRole("dialog", { name: `Projetar '${title}'?` });
  await dialog.waitFor();
  await shot(page, "phone-confirm.png");
  await dialog.getByRole("button", { name: "Projetar" }).click();
  await page.getByRole("img", { name: `Prévia: ${title}` }).waitFor();
  const preview = page.locator("[data-preview-stage]");
  const first = (await preview.innerText()).replace(/\s+/g, " ").trim();
  say({ step: "projected", tab: await page.getByRole("tab", { selected: true }).innerText(), preview: first });
  await shot(page, "phone-projected.png");

  if (!(await waitForFile(goFile, 60_000))) throw new Error("the test never said to go on");
  await page.getByRole("button", { name: /Próximo/ }).click();
  await page.waitForFunction((before) => {
    const stage = document.querySelector("[data-preview-stage]");
    return stage && stage.innerText.replace(/\s+/g, " ").trim() !== before;
  }, first);
  say({ step: "stepped", preview: (await preview.innerText()).replace(/\s+/g, " ").trim() });
  await shot(page, "phone-stepped.png");
  say({ step: "done", errors });
} catch (e) {
  if (page) await shot(page, "phone-failure.png").catch(() => {});
  say({ step: "failed", error: String(e?.message ?? e) });
  process.exitCode = 1;
} finally {
  await browser?.close();
}
