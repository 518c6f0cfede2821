import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchResult, GalleryTag, ImageInfo } from "../bridge";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { resetGalleryStore, useGalleryStore } from "./galleryStore";
import { formatSize, galleryCounts, validateTagName } from "./model";
import { resetSlideshowStore, useSlideshowStore } from "./slideshowStore";

const image = (filename: string, fields: Partial<ImageInfo> = {}): ImageInfo => ({
  filename,
  path: `/home/u/.orvalen/images/${filename}`,
  size: 1000,
  sort_ts: 1,
  archived: false,
  tag_ids: [],
  ...fields,
});
const tag = (id: number, name: string): GalleryTag => ({ id, name, created_at: 0 });

let fake: FakeBridge;
const store = useGalleryStore.getState;

/** Resolves when the returned release function is called. */
function gate() {
  let release!: () => void;
  const wait = new Promise<void>((r) => (release = r));
  return { wait, release };
}

const events = (name: string) =>
  fake
    .callsOf("track_event")
    .filter((a) => a.eventType === name)
    .map((a) => JSON.parse(a.payload ?? "null"));
const actions = (name: string) =>
  fake
    .callsOf("log_action")
    .filter((a) => a.action === name)
    .map((a) => JSON.parse(a.details ?? "null"));

beforeEach(() => {
  fake = createFakeBridge();
  resetGalleryStore();
  resetSlideshowStore();
  resetErrorReports();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("pure rules", () => {
  it("counts unarchived images per tag and archived ones apart", () => {
    const counts = galleryCounts([
      image("a", { tag_ids: [1, 2] }),
      image("b", { tag_ids: [1] }),
      image("c", { tag_ids: [1], archived: true }),
      image("d"),
    ]);
    expect(counts).toEqual({ all: 3, archived: 1, byTag: { 1: 2, 2: 1 } });
  });

  it.each([
    ["  Jovens  ", { ok: true, name: "Jovens" }],
    ["   ", { ok: false, error: "Digite um nome para a tag." }],
    // Thirty letters with decomposed accents are thirty code points once composed.
    ["e\u0301".repeat(30), { ok: true, name: "é".repeat(30) }],
    ["a".repeat(31), { ok: false, error: "O nome da tag pode ter no máximo 30 caracteres." }],
    // Astral characters count once each, not as two UTF-16 units.
    ["🙂".repeat(30), { ok: true, name: "🙂".repeat(30) }],
  ])("validates the tag name %j", (typed, expected) => {
    expect(validateTagName(typed)).toEqual(expected);
  });

  it.each([
    [1_048_576, "1024 KB"],
    [1_048_577, "1.0 MB"],
    [512, "1 KB"],
    [5 * 1_048_576, "5.0 MB"],
  ])("shows %d bytes as %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe("guard", () => {
  it("ignores a second changing action while one runs and releases after a failure", async () => {
    useGalleryStore.setState({ galleryImages: [image("a")] });
    const g = gate();
    fake.answer("set_images_archived", async () => {
      await g.wait;
      throw "Erro no banco de dados: disk I/O error";
    });
    const first = store().archiveImage("a", true);
    expect(store().mutating).toBe(true);
    expect(await store().deleteImage("a")).toBe(false);
    expect(await store().createTag("Jovens")).toEqual({ ok: false, error: "Aguarde a ação em andamento terminar." });
    expect(fake.callsOf("delete_image")).toHaveLength(0);
    expect(fake.callsOf("create_gallery_tag")).toHaveLength(0);
    g.release();
    await first;
    expect(store().mutating).toBe(false);
    expect(store().galleryError).toBe("Erro no banco de dados: disk I/O error");
    fake.answer("delete_image", () => []);
    expect(await store().deleteImage("a")).toBe(true);
    // A new guarded action clears the old error.
    expect(store().galleryError).toBeNull();
  });

  it("shows the fallback text when the failure carries none", async () => {
    useGalleryStore.setState({ galleryImages: [image("a")] });
    fake.answer("set_images_archived", () => {
      throw "";
    });
    await store().archiveImage("a", false);
    expect(store().galleryError).toBe("Erro ao desarquivar a imagem.");
  });
});

describe("undo slot", () => {
  it("offers the archive for 5 s, undoes only what changed and never offers a new undo", async () => {
    vi.useFakeTimers();
    const archived: BatchResult = { images: [image("a", { archived: true }), image("b")], changed: ["a"] };
    fake.answer("set_images_archived", ({ archived: on }) =>
      on ? archived : { images: [image("a"), image("b")], changed: ["a"] },
    );
    useGalleryStore.setState({ galleryImages: [image("a"), image("b")] });
    await store().archiveImage("a", true);
    expect(store().undoSlot).toEqual({ kind: "archive", filenames: ["a"], message: "1 imagem arquivada" });
    expect(events("image_archived")).toEqual([{ via: "button", count: 1 }]);

    await vi.advanceTimersByTimeAsync(4999);
    expect(store().undoSlot).not.toBeNull();
    await store().undoLast();
    expect(store().undoSlot).toBeNull();
    expect(fake.callsOf("set_images_archived").at(-1)).toEqual({ filenames: ["a"], archived: false });
    expect(events("image_unarchived")).toEqual([{ via: "undo", count: 1 }]);
    expect(store().galleryImages[0].archived).toBe(false);
  });

  it("clears the slot after 5000 ms and a newer slot restarts the timer", async () => {
    vi.useFakeTimers();
    fake.answer("set_images_archived", ({ filenames }) => ({ images: [image("a"), image("b")], changed: filenames }));
    useGalleryStore.setState({ galleryImages: [image("a"), image("b")] });
    await store().archiveImage("a", true);
    await vi.advanceTimersByTimeAsync(3000);
    await store().archiveImage("b", true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(store().undoSlot?.filenames).toEqual(["b"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(store().undoSlot).toBeNull();
  });

  it("removing a tag from three images of which two carry it", async () => {
    const before = [image("a", { tag_ids: [7] }), image("b", { tag_ids: [7] }), image("c")];
    useGalleryStore.setState({ galleryImages: before, selectionMode: true, selectedFilenames: ["a", "b", "c"] });
    fake.answer("remove_tag_from_images", () => ({ images: before.map((i) => ({ ...i, tag_ids: [] })), changed: ["a", "b"] }));
    await store().removeTagFromSelected(7);
    expect(events("gallery_bulk_action")).toEqual([{ action: "remove_tag", count: 3 }]);
    expect(actions("bulk_remove_tag")).toEqual([{ tag_id: 7, count: 2 }]);
    expect(store().undoSlot).toEqual({ kind: "remove_tag", filenames: ["a", "b"], tagId: 7, message: "Tag removida de 2 imagens" });
    expect(store().selectionMode).toBe(false);
    expect(store().selectedFilenames).toEqual([]);
  });

  it("an undo whose files are all gone does nothing and clears the slot", async () => {
    useGalleryStore.setState({
      galleryImages: [image("x")],
      undoSlot: { kind: "archive", filenames: ["gone"], message: "1 imagem arquivada" },
    });
    await store().undoLast();
    expect(store().undoSlot).toBeNull();
    expect(fake.callsOf("set_images_archived")).toHaveLength(0);
  });
});

describe("deleting a tag", () => {
  it("clears its remove_tag undo and its filter, and forgets its slideshow configuration", async () => {
    vi.useFakeTimers();
    const images = [image("a", { tag_ids: [7] })];
    useGalleryStore.setState({ galleryImages: images, tags: [tag(7, "Jovens")], activeFilter: 7 });
    useSlideshowStore.setState({ configs: { 7: { order: ["a"], intervalSec: 5, transition: "cut", durations: {} } } });
    fake.answer("remove_tag_from_images", () => ({ images: [image("a")], changed: ["a"] }));
    useGalleryStore.setState({ selectionMode: true, selectedFilenames: ["a"] });
    await store().removeTagFromSelected(7);
    expect(store().undoSlot?.kind).toBe("remove_tag");

    fake.answer("delete_gallery_tag", () => null);
    fake.answer("list_images", () => [image("a")]);
    fake.answer("list_gallery_tags", () => []);
    await store().deleteTag(7);
    expect(store().undoSlot).toBeNull();
    expect(store().activeFilter).toBe("all");
    expect(useSlideshowStore.getState().configs).toEqual({});
    expect(fake.callsOf("save_setting")).toContainEqual({ key: "slideshow_tag_7", value: "" });
    expect(events("gallery_tag_deleted")).toEqual([{ total_tags: 0 }]);
    // The cleared timer does not fire into a later slot.
    await vi.advanceTimersByTimeAsync(6000);
    expect(store().undoSlot).toBeNull();
  });
});

describe("import", () => {
  beforeEach(() => {
    fake.answer("plugin:dialog|open", ["/tmp/x.png"]);
  });

  it.each([
    { name: "without the filtered tag falls back to all", tagIds: [] as number[], filter: "all" },
    { name: "with the filtered tag keeps the filter", tagIds: [7], filter: 7 },
  ])("$name", async ({ tagIds, filter }) => {
    useGalleryStore.setState({ galleryImages: [image("old", { tag_ids: [7] })], activeFilter: 7 });
    fake.answer("import_images", ({ tagIds }) => [image("new", { tag_ids: tagIds }), image("old", { tag_ids: [7] })]);
    await store().importImages();
    expect(store().pendingImportPaths).toEqual(["/tmp/x.png"]);
    expect(fake.callsOf("plugin:dialog|open")[0]).toMatchObject({
      multiple: true,
      title: "Selecionar imagens",
      filters: [{ name: "Imagens", extensions: ["jpg", "jpeg", "png", "webp"] }],
    });
    await store().confirmImport(tagIds);
    expect(store().pendingImportPaths).toBeNull();
    expect(store().importingImages).toBe(false);
    expect(store().activeFilter).toBe(filter);
    expect(actions("import_images")).toEqual([{ count: 1, tag_ids: tagIds }]);
  });

  it("does not open the dialog in selection mode, and a cancelled dialog leaves nothing pending", async () => {
    useGalleryStore.setState({ selectionMode: true });
    await store().importImages();
    expect(fake.callsOf("plugin:dialog|open")).toHaveLength(0);
    useGalleryStore.setState({ selectionMode: false });
    fake.answer("plugin:dialog|open", null);
    await store().importImages();
    expect(store().pendingImportPaths).toBeNull();
  });

  it("shows the native refusal and clears the import flag", async () => {
    useGalleryStore.setState({ pendingImportPaths: ["/tmp/big.png"] });
    fake.fail("import_images", "Imagem muito grande: '/tmp/big.png'. Máximo 20MB.");
    await store().confirmImport([]);
    expect(store().galleryError).toBe("Imagem muito grande: '/tmp/big.png'. Máximo 20MB.");
    expect(store().importingImages).toBe(false);
  });
});

describe("loading", () => {
  it("ignores a load that started before a change and answers after it", async () => {
    const g = gate();
    fake.answer("list_images", async () => {
      await g.wait;
      return [image("a"), image("b")];
    });
    fake.answer("list_gallery_tags", () => []);
    useGalleryStore.setState({ galleryImages: [image("a"), image("b")] });
    const load = store().loadGalleryImages();
    fake.answer("delete_image", () => [image("b")]);
    await store().deleteImage("a");
    g.release();
    await load;
    expect(store().galleryImages.map((i) => i.filename)).toEqual(["b"]);
    expect(store().galleryLoading).toBe(false);
  });

  it("sends the statistics once and keeps the selection in step with the list", async () => {
    fake.answer("list_images", () => [image("a", { tag_ids: [1], size: 5 }), image("b", { archived: true })]);
    fake.answer("list_gallery_tags", () => [tag(1, "A")]);
    useGalleryStore.setState({ selectedImage: image("a"), selectedFilenames: ["a", "gone"] });
    await store().loadGalleryImages();
    await store().loadGalleryImages();
    expect(events("gallery_stats")).toEqual([{ tag_count: 1, tagged_images: 1, archived_images: 1 }]);
    expect(store().selectedImage?.size).toBe(5);
    expect(store().selectedFilenames).toEqual(["a"]);
  });
});

describe("tag saves", () => {
  it("refuses a bad name without a command and keeps the old list plus the saved tag when the reload fails", async () => {
    expect(await store().createTag("a".repeat(31))).toEqual({
      ok: false,
      error: "O nome da tag pode ter no máximo 30 caracteres.",
    });
    expect(fake.callsOf("create_gallery_tag")).toHaveLength(0);

    useGalleryStore.setState({ tags: [tag(1, "A"), tag(2, "B")] });
    fake.answer("rename_gallery_tag", ({ id, name }) => tag(id, name));
    fake.fail("list_gallery_tags", "Erro no banco de dados: locked");
    const result = await store().renameTag(1, " Jovens ");
    expect(result).toEqual({ ok: true, tag: tag(1, "Jovens") });
    expect(fake.callsOf("rename_gallery_tag")).toEqual([{ id: 1, name: "Jovens" }]);
    expect(store().tags.map((t) => t.name)).toEqual(["B", "Jovens"]);

    fake.fail("create_gallery_tag", "Já existe uma tag com esse nome");
    expect(await store().createTag("jovens")).toEqual({ ok: false, error: "Já existe uma tag com esse nome" });
    expect(store().galleryError).toBeNull();
    expect(store().mutating).toBe(false);
  });
});

describe("module cycles", () => {
  // The gallery, the slideshow and projection import one another; whichever
  // loads first must not reach into a store that is not created yet.
  it.each(["./galleryStore", "./slideshowStore", "./controller", "./GallerySidebar", "./GalleryMainPanel", "../projection", "../console/loadStores"])(
    "%s loads first",
    async (path) => {
      vi.resetModules();
      await expect(import(/* @vite-ignore */ path)).resolves.toBeTruthy();
    },
  );
});
