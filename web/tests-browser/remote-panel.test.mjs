// The remote-control panel in Chromium against the fake bridge: the switch and
// what a running server shows, the QR image when addresses change quickly, the
// two-click disconnect of every phone, and the copy without a clipboard interface.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { callsOf, openConsole, sharedBrowser } from "./support.mjs";

const env = sharedBrowser();

const info = (ip, code = "123456") => ({
  url: `http://${ip}:8765/#k=00112233445566778899aabbccddeeff`,
  ip,
  port: 8765,
  key: "00112233445566778899aabbccddeeff",
  code,
});
const A = info("192.168.0.10");
const B = info("192.168.0.11", "654321");
const DEVICES = [
  { id: 1, ip: "192.168.0.21", since: 1_765_000_000 },
  { id: 2, ip: "192.168.0.22", since: 1_765_000_600 },
];

/** The console on the options tab, with a fake server that starts with `start` and lists `devices`. */
async function openPanel({ start = A, devices = DEVICES, clipboard = true, setup = null } = {}) {
  const page = await openConsole(env.browser.context, env.server.url, {
    setupArg: { start, devices, clipboard },
    setup: (fake, { start, devices, clipboard }) => {
      if (!clipboard) Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined, configurable: true });
      let running = false;
      fake.answer("remote_status", () => ({ running, info: running ? start : null, devices: running ? devices.length : 0, hasPassword: false }));
      fake.answer("remote_start", () => {
        running = true;
        return start;
      });
      fake.answer("remote_stop", () => {
        running = false;
        return null;
      });
      fake.answer("remote_list_devices", () => (running ? devices : []));
      fake.answer("remote_kick_all", () => true);
      fake.answer("remote_publish_snapshot", () => 1);
    },
  });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  if (setup) await page.evaluate(setup);
  await page.waitForSelector("[data-testid=splash]", { state: "detached" });
  await page.click("[data-tab=settings]");
  await page.getByRole("navigation", { name: "Seções de configuração" }).getByRole("button", { name: /Controle remoto/ }).click();
  await page.waitForSelector("[data-testid=remote-panel]");
  return page;
}

async function finish(page) {
  assert.deepEqual(page.errors, [], "errors on the page");
  await page.close();
}

const panelText = (page) => page.locator("[data-testid=remote-panel]").innerText();
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__ORVALEN_FAKE__.emitNative(e, p), [event, payload]);

describe("remote panel", () => {
  it("the switch starts the server and the panel shows its address, code, phones and QR image", async () => {
    const page = await openPanel();
    assert.match(await panelText(page), /Desativado\. Nenhuma porta aberta\./);
    await page.getByLabel("Senha (opcional)").fill("segredo");
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    await page.waitForSelector("[data-testid=remote-code]");
    assert.deepEqual(await callsOf(page, "remote_start"), [{ interfaceIp: null, password: "segredo" }]);
    const text = await panelText(page);
    assert.match(text, /Ativo na rede local\./);
    assert.match(text, /123456/);
    assert.match(text, new RegExp(A.url.replace(/[.#/:]/g, "\\$&")));
    assert.match(text, /0 dispositivos conectados/);
    const expected = await page.evaluate((url) => window.__orvalenHarness.qrImage(url), A.url);
    await page.waitForFunction((src) => document.querySelector("img[alt='QR code']")?.src === src, expected);
    assert.equal(await page.getByRole("switch", { name: "Ativar controle remoto" }).getAttribute("aria-checked"), "true");
    // The running server's password form: set, empty after the start, removable.
    assert.equal(await page.getByLabel("Senha (definida)").inputValue(), "");
    assert.equal(await page.getByRole("button", { name: "Definir" }).isDisabled(), true);
    await page.getByRole("button", { name: "Remover" }).waitFor();

    await emit(page, "remote-devices", { count: 1 });
    await page.getByText("1 dispositivo conectado", { exact: true }).waitFor();
    const rows = await page.getByRole("list", { name: "Dispositivos conectados" }).getByRole("listitem").allInnerTexts();
    assert.equal(rows.length, 2);
    assert.match(rows[0], /^192\.168\.0\.21 · desde \d\d:\d\d/);
    await finish(page);
  });

  it("a QR image made for an older address never replaces the newer one", async () => {
    const page = await openPanel();
    await page.evaluate((marker) => window.__orvalenHarness.holdQr(marker), A.ip);
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    await page.getByRole("img", { name: "Gerando QR code" }).waitFor();
    await emit(page, "remote-info", B);
    const newer = await page.evaluate((url) => window.__orvalenHarness.qrImage(url), B.url);
    await page.waitForFunction((src) => document.querySelector("img[alt='QR code']")?.src === src, newer);
    await page.evaluate(() => window.__orvalenHarness.releaseQr());
    await page.waitForTimeout(300);
    assert.equal(await page.locator("img[alt='QR code']").getAttribute("src"), newer);
    assert.match(await panelText(page), /654321/);
    await finish(page);
  });

  it("an encoder that fails leaves the address to type", async () => {
    const page = await openPanel();
    await page.evaluate(() => window.__orvalenHarness.failQr());
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    await page.getByText("Não foi possível gerar o QR code. Digite o endereço no celular.").waitFor();
    await finish(page);
  });

  it("disconnecting every phone takes two clicks within 4 s", async () => {
    const page = await openPanel();
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    const button = page.getByRole("button", { name: /desconectar todos$/i });
    await button.waitFor();
    assert.match(await panelText(page), /Use "Desconectar todos" \(renova o QR code e o código\) ou defina uma senha\./);

    await button.click();
    assert.equal(await button.innerText(), "Confirmar: desconectar todos");
    assert.equal((await callsOf(page, "remote_kick_all")).length, 0);
    const listsBefore = (await callsOf(page, "remote_list_devices")).length;
    await button.click();
    assert.equal(await button.innerText(), "Desconectar todos");
    await page.waitForFunction(() => window.__ORVALEN_FAKE__.callsOf("remote_kick_all").length === 1);
    await page.waitForFunction((n) => window.__ORVALEN_FAKE__.callsOf("remote_list_devices").length > n, listsBefore);

    // One click alone goes back to the plain label 4 s later (timers never fire
    // early, so the page's own record of the labels holds on a loaded machine).
    await page.evaluate(() => {
      window.__labels = [];
      const panel = document.querySelector("[data-testid=remote-panel]");
      new MutationObserver(() => {
        const b = [...panel.querySelectorAll("button")].find((e) => /desconectar todos$/i.test(e.textContent));
        const text = b?.textContent ?? "";
        if (window.__labels.at(-1)?.text !== text) window.__labels.push({ text, at: performance.now() });
      }).observe(panel, { subtree: true, childList: true, characterData: true });
    });
    await button.click();
    await page.waitForFunction(() => window.__labels.some((l) => l.text === "Desconectar todos"), null, { timeout: 20_000 });
    const labels = await page.evaluate(() => window.__labels);
    assert.deepEqual(labels.map((l) => l.text), ["Confirmar: desconectar todos", "Desconectar todos"]);
    assert.ok(labels[1].at - labels[0].at >= 3900, `back to the plain label after ${labels[1].at - labels[0].at} ms`);
    // A later click only arms again.
    await button.click();
    assert.equal((await callsOf(page, "remote_kick_all")).length, 1);
    await finish(page);
  });

  it("without a clipboard interface the address is copied through a selection", async () => {
    const page = await openPanel({ clipboard: false });
    await page.evaluate(() => {
      window.__copied = [];
      document.addEventListener("copy", () => window.__copied.push(String(document.getSelection() ?? document.activeElement?.value)));
    });
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    await page.getByRole("button", { name: "Copiar endereço" }).click();
    await page.getByRole("status").filter({ hasText: "Endereço copiado" }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__copied), [A.url]);
    // Gone after 2 s.
    await page.waitForFunction(() => ![...document.querySelectorAll("[role=status]")].some((e) => e.textContent === "Endereço copiado"), null, { timeout: 3000 });

    // A refused copy says so.
    await page.evaluate(() => (document.execCommand = () => false));
    await page.getByRole("button", { name: "Copiar endereço" }).click();
    await page.getByRole("alert").filter({ hasText: "Não foi possível copiar o endereço." }).waitFor();
    await finish(page);
  });

  it("stopping clears the running view", async () => {
    const page = await openPanel();
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    await page.waitForSelector("[data-testid=remote-code]");
    await page.getByRole("switch", { name: "Ativar controle remoto" }).click();
    await page.waitForSelector("[data-testid=remote-code]", { state: "detached" });
    assert.equal((await callsOf(page, "remote_stop")).length, 1);
    assert.match(await panelText(page), /Desativado\. Nenhuma porta aberta\./);
    assert.equal(await page.getByRole("list", { name: "Dispositivos conectados" }).count(), 0);
    await finish(page);
  });
});
