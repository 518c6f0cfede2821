// The console's "Galeria" tab in Chromium against the fake bridge, with a small in-page
// gallery back end: import through the tag picker, selection and the bulk bar,
// archive and undo, delete confirmation, sizes, object URLs, and the slideshow keys.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { encodePng } from "../scripts/png.mjs";
import { openConsole, sharedBrowser } from "./support.mjs";

const FHD = { name: "HDMI-1", label: "HDMI-1 (1920×1080)", width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 };
const PNG = encodePng(2, 2, new Float32Array(16).fill(1), false).toString("base64");
const DIR = "/home/u/.orvalen/images";

const env = sharedBrowser();

/**
 * Installs a gallery back end in the page's fake bridge: `images` and `tags`
 * are the starting lists; imported paths become new files with the PNG's bytes.
 */
function installGallery({ images, tags, png, dir }) {
  const fake = window.__ORVALEN_FAKE__;
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const state = { images: images.map((i) => ({ ...i })), tags: tags.map((t) => ({ ...t })), next: 100, ts: 2000 };
  const copy = () => state.images.map((i) => ({ ...i, tag_ids: [...i.tag_ids] }));
  for (const i of state.images) fake.files.set(i.path, bytes);
  const batch = (filenames, change) => {
    const changed = [];
    for (const i of state.images) if (filenames.includes(i.filename) && change(i)) changed.push(i.filename);
    return { images: copy(), changed };
  };
  window.__galleryState = state;
  window.__objectUrls = { created: 0, revoked: 0 };
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (b) => {
    window.__objectUrls.created++;
    return create(b);
  };
  URL.revokeObjectURL = (u) => {
    window.__objectUrls.revoked++;
    return revoke(u);
  };
  fake.answer("list_images", () => copy());
  fake.answer("list_gallery_tags", () => state.tags.map((t) => ({ ...t })));
  fake.answer("plugin:dialog|open", () => ["/tmp/foto.png"]);
  fake.answer("import_images", ({ paths, tagIds }) => {
    for (const p of paths) {
      const filename = `novo-${state.next++}.png`;
      const path = `${dir}/${filename}`;
      fake.files.set(path, bytes);
      state.images.unshift({ filename, path, size: 2048, sort_ts: state.ts++, archived: false, tag_ids: [...tagIds] });
    }
    return copy();
  });
  fake.answer("create_gallery_tag", ({ name }) => {
    const tag = { id: state.next++, name: name.trim(), created_at: 0 };
    state.tags.push(tag);
    return tag;
  });
  fake.answer("set_images_archived", ({ filenames, archived }) =>
    batch(filenames, (i) => i.archived !== archived && ((i.archived = archived), true)),
  );
  fake.answer("add_tag_to_images", ({ filenames, tagId }) =>
    batch(filenames, (i) => !i.tag_ids.includes(tagId) && (i.tag_ids.push(tagId), true)),
  );
  fake.answer("delete_image", ({ filename }) => {
    state.images = state.images.filter((i) => i.filename !== filename);
    return copy();
  });
  fake.answer("project_image", () => null);
  fake.answer("close_projection", () => null);
}

const img = (filename, fields = {}) => ({
  filename,
  path: `${DIR}/${filename}`,
  size: 1000,
  sort_ts: 1,
  archived: false,
  tag_ids: [],
  ...fields,
});

async function galleryWith({ images = [], tags = [], png = PNG } = {}) {
  const page = await openConsole(env.browser.context, env.server.url, { monitors: [FHD], viewport: { width: 1200, height: 800 } });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.evaluate(installGallery, { images, tags, png, dir: DIR });
  await openTab(page, "Galeria");
  await page.getByText("Galeria de Imagens").waitFor();
  return page;
}

async function finish(page) {
  assert.deepEqual(page.errors, [], "errors on the page");
  await page.close();
}

const openTab = (page, name) => page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name }).click();
const gallery = (page) => page;
const listed = (page) =>
  page.evaluate(() => window.__orvalenHarness.stores.gallery.getState().galleryImages.map((i) => i.filename));

describe("gallery tab", () => {
  it("imports through the tag picker with the filtered tag preselected and lists the image under it", async () => {
    const page = await galleryWith({ images: [img("a.png", { tag_ids: [1] })], tags: [{ id: 1, name: "Jovens", created_at: 0 }] });
    const g = gallery(page);
    await g.getByRole("button", { name: "Jovens, 1 imagem" }).click();
    await g.getByRole("button", { name: "Importar Imagens" }).click();
    const dialog = page.getByRole("dialog", { name: "Importar imagens" });
    await dialog.getByText("Escolha as tags das novas imagens (opcional)").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Jovens" }).getAttribute("aria-pressed"), "true");
    // A tag created in the picker joins the choice.
    await dialog.getByRole("button", { name: "Nova tag" }).click();
    await dialog.getByPlaceholder("Nome da tag").fill("Culto");
    await dialog.getByRole("button", { name: "Criar" }).click();
    await dialog.getByRole("button", { name: "Culto" }).waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Culto" }).getAttribute("aria-pressed"), "true");
    await dialog.getByRole("button", { name: "Importar", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    await g.getByRole("button", { name: "Selecionar novo-101.png" }).waitFor();
    const call = await page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("import_images"));
    assert.deepEqual(call, [{ paths: ["/tmp/foto.png"], tagIds: [1, 100] }]);
    assert.equal(await g.getByRole("button", { name: "Jovens, 2 imagens" }).getAttribute("aria-pressed"), "true");
    await finish(page);
  });

  it("shows tag badges in selection mode, the bulk bar, and archives with an undo", async () => {
    const page = await galleryWith({
      images: [img("a.png", { tag_ids: [1, 2] }), img("b.png", { tag_ids: [1] }), img("c.png")],
      tags: [
        { id: 1, name: "Jovens", created_at: 0 },
        { id: 2, name: "Culto", created_at: 0 },
      ],
    });
    const g = gallery(page);
    await g.getByRole("button", { name: "Selecionar", exact: true }).click();
    const badges = await g.getByTestId("tag-badge").allTextContents();
    assert.deepEqual(badges, ["2 tags", "1 tag", "sem tag"]);
    await g.getByRole("checkbox", { name: "Selecionar c.png" }).click();
    const bar = g.getByTestId("bulk-bar");
    assert.equal(await bar.locator("span").first().textContent(), "1 selecionada");
    assert.equal(await bar.getByRole("button", { name: "Remover tag" }).isDisabled(), true);
    await g.getByRole("checkbox", { name: "Selecionar a.png" }).click();
    assert.equal(await bar.locator("span").first().textContent(), "2 selecionadas");
    assert.equal(await bar.getByRole("button", { name: "Remover tag" }).isDisabled(), false);
    // Removing offers only the tags the selection carries.
    await bar.getByRole("button", { name: "Remover tag" }).click();
    const picker = page.getByRole("dialog", { name: "Remover tag" });
    assert.deepEqual(await picker.getByRole("group", { name: "Tags" }).getByRole("button").allTextContents(), ["Jovens", "Culto"]);
    await picker.getByRole("button", { name: "Cancelar" }).click();

    await bar.getByRole("button", { name: "Arquivar" }).click();
    const undo = page.getByTestId("gallery-undo");
    await undo.waitFor();
    assert.equal(await undo.locator("span").textContent(), "2 imagens arquivadas");
    assert.equal(await g.getByTestId("bulk-bar").count(), 0, "selection mode ends after the bulk action");
    assert.equal(await g.getByRole("button", { name: "Arquivadas, 2 imagens" }).textContent(), "Arquivadas · 2");

    // The single-image button, then its undo.
    await g.getByRole("button", { name: "Selecionar b.png" }).click();
    await g.getByRole("button", { name: "Arquivar" }).click();
    await page.getByTestId("gallery-undo").getByText("1 imagem arquivada").waitFor();
    await page.getByRole("button", { name: "Desfazer" }).click();
    await page.getByTestId("gallery-undo").waitFor({ state: "detached" });
    assert.deepEqual(
      await page.evaluate(() => window.__galleryState.images.filter((i) => i.archived).map((i) => i.filename)),
      ["a.png", "c.png"],
    );
    assert.equal(await g.getByRole("button", { name: "Desarquivar" }).count(), 0);
    await finish(page);
  });

  it("asks before deleting, shows the sizes, and revokes every object URL it made", async () => {
    const page = await galleryWith({ images: [img("kb.png", { size: 1_048_576 }), img("mb.png", { size: 1_048_577 })] });
    const g = gallery(page);
    await g.getByRole("button", { name: "Selecionar kb.png" }).click();
    await g.getByTestId("image-size").filter({ hasText: "1024 KB" }).waitFor();
    await g.getByRole("button", { name: "Selecionar mb.png" }).click();
    await g.getByTestId("image-size").filter({ hasText: "1.0 MB" }).waitFor();

    await g.getByRole("button", { name: "Excluir" }).click();
    const dialog = page.getByRole("dialog", { name: "Excluir Imagem" });
    await dialog.getByText("Esta ação não pode ser desfeita").waitFor();
    assert.equal(
      await dialog.locator("p").last().textContent(),
      "Tem certeza que deseja excluir mb.png? Ela será removida permanentemente da galeria.",
    );
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancelar");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal((await page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("delete_image"))).length, 0);

    await g.getByRole("button", { name: "Excluir" }).click();
    await dialog.getByRole("button", { name: "Excluir" }).click();
    await page.getByText("Imagem excluída com sucesso").waitFor();
    assert.deepEqual(await listed(page), ["kb.png"]);
    await g.getByText("Selecione uma imagem para visualizar").waitFor();

    // Leaving the tab unmounts every thumbnail and the preview.
    await openTab(page, "Louvor");
    await page.getByText("Galeria de Imagens").waitFor({ state: "detached" });
    const urls = await page.evaluate(() => window.__objectUrls);
    assert.ok(urls.created >= 3, `object URLs made: ${urls.created}`);
    assert.equal(urls.revoked, urls.created);
    await finish(page);
  });

  it("steps a running slideshow with the arrow keys, but not from a tag-name field or a drop-down", async () => {
    const page = await galleryWith({
      images: [img("a.png", { tag_ids: [1] }), img("b.png", { tag_ids: [1] }), img("c.png", { tag_ids: [1] })],
      tags: [{ id: 1, name: "Jovens", created_at: 0 }],
    });
    const g = gallery(page);
    await g.getByRole("button", { name: "Jovens, 3 imagens" }).click();
    const panel = g.getByRole("region", { name: "Apresentação da tag Jovens" });
    await panel.getByRole("button", { name: "Iniciar apresentação" }).click();
    const status = panel.getByTestId("slideshow-status");
    await status.filter({ hasText: /^1\/3$/ }).waitFor();
    await page.keyboard.press("ArrowRight");
    await status.filter({ hasText: /^2\/3$/ }).waitFor();

    await g.getByRole("button", { name: "Gerenciar tags" }).click();
    const field = page.getByRole("dialog", { name: "Gerenciar tags" }).getByPlaceholder("Nova tag");
    await field.focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Escape");
    assert.equal(await status.textContent(), "2/3");
    // A drop-down keeps its arrow keys: they change its choice, not the slide.
    for (const label of ["Duração padrão de cada slide", "Transição entre slides"]) {
      const select = panel.getByRole("combobox", { name: label });
      const before = await select.inputValue();
      await select.focus();
      await page.keyboard.press("ArrowDown");
      await page.waitForFunction(([l, b]) => document.querySelector(`select[aria-label="${l}"]`).value !== b, [label, before]);
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("ArrowRight");
    }
    await page.waitForTimeout(300);
    assert.equal(await status.textContent(), "2/3");
    await panel.getByRole("button", { name: "Pausar" }).click();
    await status.filter({ hasText: "2/3 · Pausado" }).waitFor();
    const paths = await page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("project_image").map((a) => a.path.split("/").pop()));
    assert.deepEqual(paths, ["a.png", "b.png"]);
    await finish(page);
  });

  it("reads only the thumbnails in view of a large gallery, and the ones scrolled to", async () => {
    const images = Array.from({ length: 300 }, (_, i) => img(`f${String(i).padStart(3, "0")}.png`, { sort_ts: 1000 - i }));
    const page = await galleryWith({ images });
    const g = gallery(page);
    await g.getByRole("button", { name: "Selecionar f000.png" }).waitFor();
    const reads = () => page.evaluate(() => window.__ORVALEN_FAKE__.callsOf("plugin:fs|read_file").map((a) => a.path));
    const first = await reads();
    assert.ok(first.length > 0 && first.length <= 40, `reads after opening: ${first.length}`);
    await g.getByTestId("gallery-grid").locator(".overflow-y-auto").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await g.getByRole("button", { name: "Selecionar f299.png" }).waitFor();
    const after = await reads();
    assert.ok(after.length <= 80, `reads after scrolling: ${after.length}`);
    assert.equal(await g.getByRole("button", { name: "Selecionar f150.png" }).count(), 0);
    await finish(page);
  });

  it("draws a large picture's tile from a reduced copy and its preview at full size", async () => {
    const big = encodePng(1280, 720, new Float32Array(1280 * 720 * 4).fill(0.5), false).toString("base64");
    const page = await galleryWith({ images: [img("grande.png", { tag_ids: [1] })], tags: [{ id: 1, name: "Jovens", created_at: 0 }], png: big });
    const sizeOf = (locator) => locator.evaluate(async (e) => {
      await e.decode();
      return [e.naturalWidth, e.naturalHeight];
    });
    const tile = page.getByTestId("gallery-grid").getByRole("img", { name: "grande.png" });
    assert.deepEqual(await sizeOf(tile), [569, 320]);
    await page.getByRole("button", { name: "Selecionar grande.png" }).click();
    assert.deepEqual(await sizeOf(page.getByTestId("gallery-preview").getByRole("img", { name: "grande.png" })), [1280, 720]);
    await page.getByRole("button", { name: "Jovens, 1 imagem" }).click();
    assert.deepEqual(await sizeOf(page.getByTestId("slideshow-panel").getByRole("img", { name: "grande.png" }).first()), [569, 320]);
    await finish(page);
  });
});
