// The songs side of the console in Chromium against the fake bridge: search
// pause, paging, service list, setlist import, editor dialogs and sync.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { callsOf, openConsole, song, sharedBrowser } from "./support.mjs";

const LIBRARY = Array.from({ length: 250 }, (_, i) => song(i + 1, `Louvor ${i + 1}`));

const env = sharedBrowser();

const searchBox = (page) => page.getByRole("searchbox", { name: "Buscar louvor", exact: true });
const row = (page, id) => page.locator(`[data-testid=song-list] [data-song-id="${id}"]`);
const serviceTitles = (page) => page.locator("[data-testid=service-list] li").allTextContents();

describe("song search", () => {
  it("asks once, 300 ms after the last key, and pages the applied query at the end of the list", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      library: [...LIBRARY, song(900, "Canção da Alvorada", { collection: "Avulsos" })],
      setup: () => {
        window.__searchTimes = [];
        window.__keyTimes = [];
        document.addEventListener("keydown", () => window.__keyTimes.push(performance.now()), true);
      },
    });
    await page.evaluate(() => {
      const fake = window.__ORVALEN_FAKE__;
      const calls = fake.calls;
      const push = calls.push.bind(calls);
      calls.push = (c) => {
        if (c.cmd === "search_songs") window.__searchTimes.push(performance.now());
        return push(c);
      };
    });
    await page.waitForFunction(() => document.querySelector("[data-testid=song-count]")?.textContent === "Exibindo 100 de 251 louvores");
    const before = (await callsOf(page, "search_songs")).length;
    const timedBefore = await page.evaluate(() => window.__searchTimes.length);

    await searchBox(page).pressSequentially("cancao", { delay: 50 });
    await page.waitForFunction(() => document.querySelector("[data-testid=song-count]")?.textContent === "1 louvor");
    await page.waitForTimeout(400);
    const asked = (await callsOf(page, "search_songs")).slice(before);
    const { keys, searches } = await page.evaluate((n) => ({ keys: window.__keyTimes, searches: window.__searchTimes.slice(n) }), timedBefore);
    // One search per pause of 300 ms in the typing: only after the last key,
    // unless the machine held a key back that long. The wait starts when the
    // page has taken the key, a little after the key event: a gap near 300 ms
    // may go either way.
    const gaps = (ms) => keys.filter((t, i) => (keys[i + 1] ?? Infinity) - t >= ms).length;
    const seen = `searches ${JSON.stringify(asked)} for keys at ${keys.map(Math.round)}`;
    assert.ok(asked.length <= gaps(250) && asked.length >= gaps(600), seen);
    assert.deepEqual(asked.at(-1), { query: "cancao", category: "Todas", limit: 100, offset: 0 });
    for (const at of searches) {
      const lastKey = keys.filter((t) => t <= at).at(-1);
      assert.ok(at - lastKey >= 295, `searched ${at - lastKey} ms after a key`);
    }
    // The found title carries the query's mark, matched without accents.
    assert.equal(await page.locator("[data-testid=song-list] mark").textContent(), "Canção");

    // Clearing the box: the whole library again; scrolling to the end asks the next page.
    await page.getByRole("button", { name: "Limpar busca" }).click();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Buscar louvor");
    await page.waitForFunction(() => document.querySelector("[data-testid=song-count]")?.textContent === "Exibindo 100 de 251 louvores");
    const beforeScroll = (await callsOf(page, "search_songs")).length;
    await page.locator("[data-testid=song-list]").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForFunction(() => document.querySelector("[data-testid=song-count]")?.textContent === "Exibindo 200 de 251 louvores");
    assert.deepEqual((await callsOf(page, "search_songs")).slice(beforeScroll), [{ query: "", category: "Todas", limit: 100, offset: 100 }]);
    await page.close();
  });

  it("shows the Novo group only for the whole library with an empty box", async () => {
    const now = Date.now();
    const library = [
      song(1, "Recente", { addedAt: new Date(now - 47 * 3600_000).toISOString() }),
      song(2, "Antigo", { addedAt: new Date(now - 49 * 3600_000).toISOString() }),
    ];
    const page = await openConsole(env.browser.context, env.server.url, { library });
    await page.waitForSelector("[data-testid=song-list]");
    assert.deepEqual(await page.locator("[data-testid=song-list] [role=list] > div").allTextContents(), ["Novo1", "1.1 - Recente", "", "2.2 - Antigo"]);
    await searchBox(page).press("a");
    await page.waitForFunction(() => !document.querySelector("[data-testid=song-list]")?.textContent.includes("Novo"));
    await page.close();
  });
});

describe("service list", () => {
  it("a double click adds once and selects nothing; a click selects after the wait", async () => {
    const page = await openConsole(env.browser.context, env.server.url, { library: LIBRARY.slice(0, 5) });
    await row(page, 2).dblclick();
    await page.waitForTimeout(400);
    assert.deepEqual(await serviceTitles(page), ["1.2 - Louvor 2"]);
    assert.equal(await row(page, 2).getAttribute("aria-current"), null);
    const actions = (await callsOf(page, "log_action")).map((x) => x.action);
    assert.equal(actions.filter((x) => x === "add_to_playlist").length, 1);
    assert.equal(actions.filter((x) => x === "select_song").length, 0);

    await row(page, 2).dblclick();
    await page.waitForTimeout(400);
    assert.equal(await page.getByTestId("service-count").textContent(), "1");

    await row(page, 3).click();
    await page.waitForFunction(() => document.querySelector('[data-song-id="3"]')?.getAttribute("aria-current") === "true");
    await page.close();
  });

  it("dragging row 3 onto row 1 reorders; the buttons move and remove", async () => {
    const page = await openConsole(env.browser.context, env.server.url, { library: LIBRARY.slice(0, 5) });
    for (const id of [1, 2, 3]) {
      await row(page, id).hover();
      await row(page, id).getByRole("button", { name: "Adicionar ao Culto" }).click();
    }
    assert.deepEqual(await serviceTitles(page), ["1.1 - Louvor 1", "2.2 - Louvor 2", "3.3 - Louvor 3"]);
    await page.dragAndDrop('[data-row="2"]', '[data-row="0"]');
    assert.deepEqual(await serviceTitles(page), ["1.3 - Louvor 3", "2.1 - Louvor 1", "3.2 - Louvor 2"]);
    // A row dropped on itself stays.
    await page.dragAndDrop('[data-row="1"]', '[data-row="1"]');
    assert.deepEqual(await serviceTitles(page), ["1.3 - Louvor 3", "2.1 - Louvor 1", "3.2 - Louvor 2"]);

    const list = page.getByTestId("service-list");
    assert.equal(await list.getByRole("button", { name: "Mover Louvor 3 para cima" }).count(), 0);
    assert.equal(await list.getByRole("button", { name: "Mover Louvor 2 para baixo" }).count(), 0);
    await list.getByRole("button", { name: "Mover Louvor 3 para baixo" }).click();
    assert.deepEqual(await serviceTitles(page), ["1.1 - Louvor 1", "2.3 - Louvor 3", "3.2 - Louvor 2"]);
    await list.getByRole("button", { name: "Remover Louvor 1 do culto" }).click();
    assert.deepEqual(await serviceTitles(page), ["1.3 - Louvor 3", "2.2 - Louvor 2"]);
    await page.close();
  });

  it("imports a setlist, keeps a song named twice, and lists the titles not found", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      library: LIBRARY.slice(0, 5),
      setup: (fake, lib) => {
        fake.answer("import_setlist", ({ setlistId }) => {
          if (setlistId !== "abc") throw "Setlist não encontrado";
          return { songs: [lib[1], lib[0], lib[1]], notFoundTitles: ["Hino Perdido", "<b>Outro</b>"] };
        });
      },
      setupArg: LIBRARY.slice(0, 5),
    });
    const field = page.getByRole("textbox", { name: "ID da lista" });
    const button = page.getByRole("button", { name: "Importar" });
    assert.equal(await button.isDisabled(), true);
    await field.fill("nada");
    await button.click();
    await page.getByRole("alert").filter({ hasText: "Erro ao importar lista. Verifique o ID." }).waitFor();
    await field.fill("  abc ");
    assert.equal(await page.getByText("Erro ao importar lista. Verifique o ID.").count(), 0);
    await button.click();
    await page.getByTestId("not-found").waitFor();
    assert.deepEqual(await serviceTitles(page), ["1.2 - Louvor 2", "2.1 - Louvor 1", "3.2 - Louvor 2"]);
    assert.deepEqual(await page.getByTestId("not-found").locator("li").allTextContents(), ["Hino Perdido", "<b>Outro</b>"]);
    assert.deepEqual((await callsOf(page, "import_setlist")).at(-1), { setlistId: "abc" });
    await page.getByRole("button", { name: "Fechar aviso" }).click();
    assert.equal(await page.getByTestId("not-found").count(), 0);
    await page.close();
  });
});

describe("song editor", () => {
  it("a duplicate title opens the dialog; other failures show the error toast; a save shows the success toast", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      library: LIBRARY.slice(0, 3),
      setup: (fake) => {
        let n = 0;
        fake.answer("add_song", ({ title }) => {
          n++;
          if (n === 1) throw `Já existe um louvor com o título '${title}' nesta coleção`;
          if (n === 2) throw "Erro ao inserir louvor: disk I/O error";
          return null;
        });
      },
    });
    await page.click("[data-tab=editor]");
    await page.getByRole("textbox", { name: "Título" }).fill("12 - grande é o senhor");
    await page.getByRole("textbox", { name: "Letra do Louvor" }).fill("linha um  \nlinha dois\n\n\n");
    await page.getByRole("button", { name: "Adicionar Louvor" }).click();

    const dialog = page.getByRole("dialog", { name: "Louvor Duplicado" });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Este louvor já existe na lista.*O louvor "GRANDE É O SENHOR" já está cadastrado na biblioteca\./);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Entendi");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual((await callsOf(page, "add_song"))[0], { title: "GRANDE É O SENHOR", content: "LINHA UM\nLINHA DOIS", collectionName: "CIA", number: 12 });

    await page.getByRole("button", { name: "Adicionar Louvor" }).click();
    const toast = page.locator("[role=status] > [data-variant]");
    await toast.filter({ hasText: "Não foi possível salvar o louvor. Tente novamente." }).waitFor();
    assert.equal(await toast.getAttribute("data-variant"), "error");
    assert.equal(await page.getByRole("textbox", { name: "Título" }).inputValue(), "12 - grande é o senhor");

    await page.getByRole("group", { name: "Coleção" }).getByRole("button", { name: "Avulsos" }).click();
    await page.getByRole("button", { name: "Adicionar Louvor" }).click();
    await toast.filter({ hasText: '"GRANDE É O SENHOR" adicionado com sucesso!' }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Título" }).inputValue(), "");
    assert.equal((await callsOf(page, "add_song"))[2].collectionName, "Avulsos");
    await page.close();
  });

  it("editing keeps the number, hides the collections of a Coletânea song and updates the list entry", async () => {
    const library = [song(7, "Antigo Nome", { number: 7, collection: "Coletânea", themeName: "Louvor" }), song(8, "Outro")];
    const page = await openConsole(env.browser.context, env.server.url, { library });
    await page.click("[data-tab=editor]");
    await page.getByTestId("editor-list").getByText("7 - Antigo Nome").click();
    assert.equal(await page.getByRole("textbox", { name: "Título" }).inputValue(), "7 - Antigo Nome");
    assert.equal(await page.getByRole("group", { name: "Coleção" }).count(), 0);
    assert.ok(await page.getByText("Editando: Antigo Nome").isVisible());
    await page.getByRole("textbox", { name: "Título" }).fill("Novo Nome");
    await page.getByRole("button", { name: "Salvar Alterações" }).click();
    await page.locator("[role=status] > [data-variant]").filter({ hasText: '"NOVO NOME" atualizado com sucesso!' }).waitFor();
    assert.deepEqual((await callsOf(page, "update_song"))[0], { id: 7, newTitle: "NOVO NOME", content: library[0].content.toUpperCase(), collectionName: "Coletânea", number: 7 });
    await page.getByTestId("editor-list").getByText("7 - NOVO NOME").waitFor();
    assert.ok(await page.getByText("Editando: NOVO NOME").isVisible());
    await page.getByRole("button", { name: "Fechar editor" }).click();
    assert.ok(await page.getByText("Adicione um novo louvor à sua biblioteca.").isVisible());
    await page.close();
  });
});

describe("sync", () => {
  it("offline: the button is disabled and the note shows; no sync runs at start", async () => {
    const page = await openConsole(env.browser.context, env.server.url, { online: false });
    await page.click("[data-tab=settings]");
    await page.getByRole("navigation", { name: "Seções de configuração" }).getByRole("button", { name: /Sistema/ }).click();
    assert.ok(await page.getByText("Enquanto offline não é possível atualizar os louvores.").isVisible());
    assert.equal(await page.getByRole("button", { name: "Atualizar agora" }).isDisabled(), true);
    assert.equal((await callsOf(page, "sync_songs_cmd")).length, 0);
    await page.close();
  });

  it("a manual sync shows its result as a toast, a failure as the alert", async () => {
    const page = await openConsole(env.browser.context, env.server.url, {
      settings: { auto_sync_enabled: "false", last_sync_at: new Date(Date.now() - 2 * 3600_000).toISOString() },
      setup: (fake) => {
        let n = 0;
        fake.answer("sync_songs_cmd", () => {
          n++;
          if (n === 1) throw "API retornou status 503 Service Unavailable";
          return { updated: 0, added: 3, removed: 1 };
        });
      },
    });
    await page.click("[data-tab=settings]");
    await page.getByRole("navigation", { name: "Seções de configuração" }).getByRole("button", { name: /Sistema/ }).click();
    assert.equal(await page.getByTestId("last-sync").textContent(), "há 2 horas");
    assert.equal((await callsOf(page, "sync_songs_cmd")).length, 0);
    await page.getByRole("button", { name: "Atualizar agora" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.match(await alert.textContent(), /O servidor dos louvores está fora do ar no momento\. Tente mais tarde\.Os louvores já baixados continuam disponíveis\./);
    await page.getByRole("button", { name: "Atualizar agora" }).click();
    await page.locator("[role=status] > [data-variant]").filter({ hasText: "Sincronização concluída: 3 adicionado(s), 1 removido(s)." }).waitFor();
    await alert.waitFor({ state: "detached" });
    assert.equal(await page.getByTestId("last-sync").textContent(), "há poucos segundos");
    const saved = (await callsOf(page, "save_setting")).filter((s) => s.key === "last_sync_at");
    assert.equal(saved.length, 1);
    assert.equal((await callsOf(page, "track_event")).filter((e) => e.eventType === "sync_triggered").length, 2);
    await page.close();
  });
});
