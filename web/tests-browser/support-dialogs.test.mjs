// The crash-report and feedback dialogs in Chromium against the fake bridge:
// what they show, what they send, and how they behave while sending.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openConsole, sharedBrowser } from "./support.mjs";

const REPORT = {
  report_id: "3f1c9a52-0d5e-4b8e-9a1f-2c7d4e6b8a90",
  error_message: "called `Option::unwrap()` on a `None` value",
  error_details: "src/projection.rs:120:5",
  os_info: "Linux 6.1 x86_64",
  timestamp: "2026-12-16T22:15:30Z",
  action_log: [
    { action: "navigate_tab", details: '{"tab":"bible"}', timestamp: "2026-12-16T22:14:00Z" },
    { action: "songs_load_more", details: "{}", timestamp: "2026-12-16T22:15:00Z" },
    { action: "sync_songs", details: "", timestamp: "not a time" },
  ],
};

const env = sharedBrowser();

/**
 * Opens the console with the fake bridge. Commands named in `held` answer only when
 * the test settles them through window.__settle[name](ok, value); with `startOffline`
 * the browser says it is offline until window.__onLine turns true.
 */
async function openDialogs({ report = null, settings = {}, online = true, held = [], startOffline = false } = {}) {
  const page = await openConsole(env.browser.context, env.server.url, {
    settings,
    setupArg: { report, online, held, startOffline },
    setup: (fake, { report, online, held, startOffline }) => {
      window.__settle = {};
      if (startOffline) {
        window.__onLine = false;
        Object.defineProperty(Navigator.prototype, "onLine", { get: () => window.__onLine, configurable: true });
      }
      fake.answer("check_crash_report", report);
      fake.answer("check_connectivity", online);
      for (const name of held) {
        fake.answer(name, () =>
          new Promise((resolve, reject) => {
            window.__settle[name] = (ok, value) => (ok ? resolve(value) : reject(value));
          }),
        );
      }
    },
  });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.waitForSelector("[data-testid=splash]", { state: "detached" });
  return page;
}

async function finish(page) {
  assert.deepEqual(page.errors, [], "errors on the page");
  await page.close();
}

const settle = (page, name, ok, value) =>
  page.evaluate(([name, ok, value]) => window.__settle[name](ok, value), [name, ok, value]);
const callsOf = (page, name) => page.evaluate((name) => window.__ORVALEN_FAKE__.callsOf(name), name);
const dialog = (page) => page.locator('[role="dialog"]');

describe("crash-report dialog", () => {
  it("shows the report, sends it, shows a failure and closes once sent", async () => {
    const page = await openDialogs({ report: REPORT, held: ["send_crash_report"] });
    await dialog(page).waitFor();
    assert.equal(await page.locator("#crash-report-title").textContent(), "Fechamento inesperado detectado");
    const expectedTime = await page.evaluate((t) => new Date(t).toLocaleString("pt-BR"), REPORT.timestamp);
    assert.equal(await page.locator("#crash-report-title-subtitle").textContent(), expectedTime);
    assert.match(await dialog(page).textContent(), /A última execução do Orvalen foi encerrada de forma inesperada\. Um relatório técnico é enviado automaticamente em segundo plano para nos ajudar a corrigir o problema\./);

    await page.getByText("Ver dados do relatório").click();
    const details = await page.locator("details").innerText();
    for (const line of [
      `ID: ${REPORT.report_id}`,
      `Erro: ${REPORT.error_message}`,
      `Detalhes: ${REPORT.error_details}`,
      `SO: ${REPORT.os_info}`,
      "Últimas ações:",
    ]) {
      assert.ok(details.includes(line), `${line} in ${details}`);
    }
    const rows = await page.locator("details li").evaluateAll((items) => items.map((li) => [...li.children].map((c) => c.textContent)));
    assert.equal(rows.length, 3);
    assert.deepEqual(rows[0].slice(1), ["navigate_tab", '{"tab":"bible"}']);
    assert.deepEqual(rows[1].slice(1), ["songs_load_more"]);
    assert.deepEqual(rows[2], ["not a time", "sync_songs"]);

    await page.getByRole("button", { name: "Enviar novamente" }).click();
    const sendButton = page.locator("button", { hasText: "Enviando…" });
    await sendButton.waitFor();
    assert.equal(await sendButton.isDisabled(), true);
    assert.equal(await page.locator("button", { hasText: /^Fechar$/ }).isDisabled(), true);
    // Neither Escape nor the backdrop closes it while sending.
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    assert.equal(await dialog(page).count(), 1);

    await settle(page, "send_crash_report", false, "Webhook retornou status 500");
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").textContent(), "Webhook retornou status 500. Tente novamente.");

    await page.getByRole("button", { name: "Enviar novamente" }).click();
    await settle(page, "send_crash_report", true, null);
    await dialog(page).waitFor({ state: "detached" });
    assert.equal((await callsOf(page, "send_crash_report")).length, 2);
    assert.equal((await callsOf(page, "dismiss_crash_report")).length, 0);
    await finish(page);
  });

  it("waits for the network when the page starts offline, and Escape dismisses it", async () => {
    const page = await openDialogs({
      report: { ...REPORT, error_details: "", os_info: null, action_log: [] },
      startOffline: true,
    });
    await page.waitForFunction(() => window.__ORVALEN_FAKE__.callsOf("check_crash_report").length > 0);
    await page.waitForTimeout(100);
    assert.equal(await dialog(page).count(), 0);
    await page.evaluate(() => {
      window.__onLine = true;
      window.dispatchEvent(new Event("online"));
    });
    await dialog(page).waitFor();
    await page.getByText("Ver dados do relatório").click();
    const details = await page.locator("details").innerText();
    assert.ok(!details.includes("Detalhes:") && !details.includes("SO:") && !details.includes("Últimas ações:"), details);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    await finish(page);
  });
});

describe("feedback dialog", () => {
  const settings = { feedback_user_name: "Ana Lima", feedback_user_email: "" };
  const message = () => "Descreva seu problema, sugestão ou feedback...";

  it("checks the address, sends, shows the thanks and closes 2 s later", async () => {
    const page = await openDialogs({ settings, held: ["send_feedback"] });
    await page.getByRole("button", { name: "Suporte" }).click();
    await dialog(page).waitFor();
    assert.equal(await page.locator("#feedback-title").textContent(), "Suporte e Feedback");
    assert.equal(await page.locator("#feedback-title-subtitle").textContent(), "Envie sua mensagem para nossa equipe");
    assert.equal(await page.getByPlaceholder("Seu nome").inputValue(), "Ana Lima");
    const send = page.locator("button", { hasText: /^Enviar$/ });
    assert.equal(await send.isDisabled(), true);

    await page.getByPlaceholder(message()).fill("  A projeção pisca no segundo monitor  ");
    assert.equal(await send.isDisabled(), false);
    const email = page.getByLabel("Email para contato");
    assert.equal(await email.getAttribute("maxlength"), "254");
    await email.fill("ana@igreja");
    assert.equal(await page.getByText("Informe um email válido ou deixe o campo vazio.").count(), 0);
    await page.getByPlaceholder(message()).focus();
    await page.getByText("Informe um email válido ou deixe o campo vazio.").waitFor();
    assert.equal(await email.getAttribute("aria-invalid"), "true");

    await send.click();
    assert.equal(await email.evaluate((el) => el === document.activeElement), true);
    assert.equal((await callsOf(page, "send_feedback")).length, 0);

    await email.fill(" ana@igreja.org.br ");
    assert.equal(await page.getByText("Informe um email válido ou deixe o campo vazio.").count(), 0);
    await send.click();
    await page.locator("button", { hasText: "Enviando…" }).waitFor();
    for (const field of [page.getByPlaceholder("Seu nome"), email, page.getByPlaceholder(message())]) {
      assert.equal(await field.isDisabled(), true);
    }
    assert.equal(await page.locator("button", { hasText: "Cancelar" }).isDisabled(), true);
    assert.deepEqual((await callsOf(page, "save_setting")).filter((a) => a.key.startsWith("feedback_")), [
      { key: "feedback_user_name", value: "Ana Lima" },
      { key: "feedback_user_email", value: "ana@igreja.org.br" },
    ]);
    assert.deepEqual(await callsOf(page, "send_feedback"), [
      { name: "Ana Lima", message: "A projeção pisca no segundo monitor", contactEmail: "ana@igreja.org.br" },
    ]);

    await settle(page, "send_feedback", true, null);
    await page.getByText("Feedback enviado com sucesso!").waitFor();
    assert.ok((await dialog(page).textContent()).includes("Obrigado por nos ajudar a melhorar o Orvalen."));
    const shownAt = Date.now();
    await dialog(page).waitFor({ state: "detached" });
    assert.ok(Date.now() - shownAt > 1500, "closes about 2 s after the thanks");
    assert.equal(
      await page.evaluate(() => window.__orvalenHarness.stores.settings.getState().feedbackUserEmail),
      "ana@igreja.org.br",
    );
    await finish(page);
  });

  it("shows a failure's text, keeps the focus inside, and the offline body without a connection", async () => {
    const page = await openDialogs({ settings, held: ["send_feedback"] });
    await page.getByRole("button", { name: "Suporte" }).click();
    await dialog(page).waitFor();
    await page.getByPlaceholder(message()).fill("Oi");
    await page.locator("button", { hasText: /^Enviar$/ }).click();
    await settle(page, "send_feedback", false, "Webhook retornou status 404");
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").textContent(), "Webhook retornou status 404. Tente novamente.");
    assert.equal((await callsOf(page, "send_feedback"))[0].contactEmail, null);

    for (let i = 0; i < 12; i++) await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('[role="dialog"]')), true);

    await page.context().setOffline(true);
    await page.getByText("Sem conexão com a internet").waitFor();
    assert.ok(
      (await dialog(page).textContent()).includes(
        "É necessário estar conectado à internet para enviar mensagens de suporte.",
      ),
    );
    await page.context().setOffline(false);
    await page.getByPlaceholder("Seu nome").waitFor();
    await page.mouse.click(5, 5);
    await dialog(page).waitFor({ state: "detached" });
    await finish(page);
  });
});

describe("in the frame", () => {
  it("the scheduled check shows the banner above the rail; a guide button opens its section or the home", async () => {
    const page = await openDialogs();
    await page.evaluate(() => {
      const fake = window.__ORVALEN_FAKE__;
      fake.answer("check_connectivity", true);
      fake.answer("plugin:updater|check", { rid: 1, currentVersion: "0.6.0", version: "0.7.0", date: null, body: null, rawJson: {} });
      fake.answer("guide_section_exists", ({ url }) => !url.endsWith("/louvor"));
    });
    const banner = page.locator("[data-testid=update-banner]");
    await banner.waitFor({ timeout: 10_000 });
    assert.equal(await banner.getAttribute("role"), "status");
    assert.ok((await banner.textContent()).includes("Nova versão 0.7.0 disponível"));
    const [bannerBox, railBox] = [await banner.boundingBox(), await page.locator("nav[aria-label=Navegação]").boundingBox()];
    assert.ok(bannerBox.y + bannerBox.height <= railBox.y + 1, "the banner stands above the rail");
    await page.getByRole("button", { name: "Dispensar" }).click();
    await banner.waitFor({ state: "detached" });

    const help = page.getByRole("button", { name: "Abrir guia do usuário" });
    await help.first().hover();
    await page.getByRole("tooltip").waitFor();
    assert.equal(await page.getByRole("tooltip").textContent(), "Guia: como buscar louvores e montar o culto.");
    await help.first().click();
    await page.waitForFunction(() => window.__ORVALEN_FAKE__.callsOf("plugin:opener|open_url").length === 1);
    const [{ url }] = await callsOf(page, "plugin:opener|open_url");
    assert.match(url, /\/guia$/);
    await finish(page);
  });
});
