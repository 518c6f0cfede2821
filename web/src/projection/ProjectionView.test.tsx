import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { EMPTY_PAYLOAD, type ProjectionPayload } from "../slides";
import { ProjectionView } from "./ProjectionView";

// The page reads a gallery picture through the file bridge and shows it by an
// object URL: each file gets its own URL, so the layers tell the pictures apart.
const RED = "/dados/imagens/vermelha.png";
const BLUE = "/dados/imagens/azul.png";
const urlOf = new Map<string, string>();

const picture = (path: string): ProjectionPayload => ({
  ...EMPTY_PAYLOAD,
  item_type: "image",
  is_image: true,
  image_path: path,
  transition: "fade",
});
const slide = (content: string): ProjectionPayload => ({ ...EMPTY_PAYLOAD, item_type: "song", content });

let fake: FakeBridge;
let heldRead: { path: string; release: () => void } | null;

beforeEach(() => {
  fake = createFakeBridge("projection");
  fake.files.set(RED, new Uint8Array([1]));
  fake.files.set(BLUE, new Uint8Array([2]));
  heldRead = null;
  urlOf.clear();
  // A picture read after the stop can be held back, as a large file on a slow disk is.
  fake.answer("plugin:fs|read_file", ({ path }) => {
    const bytes = fake.files.get(path as string);
    const read = () => (bytes ? Promise.resolve(bytes) : Promise.reject(`Erro ao ler arquivo: ${path}`));
    if (path !== BLUE) return read();
    return new Promise((resolve, reject) => {
      heldRead = { path: path as string, release: () => void read().then(resolve, reject) };
    });
  });
  let made = 0;
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:orvalen/${++made}`;
    void blob.arrayBuffer().then((b) => urlOf.set(new Uint8Array(b)[0] === 1 ? "red" : "blue", url));
    return url;
  };
  URL.revokeObjectURL = () => {};
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });

/** What the page draws now: the pictures of its image layers, the slide text, or black. */
function drawn(container: HTMLElement) {
  const layers = [...container.querySelectorAll<HTMLImageElement>("[data-projection=image] img")].map((img) => {
    const name = [...urlOf].find(([, url]) => url === img.src)?.[0] ?? img.src;
    const layer = img.closest<HTMLElement>(".absolute.inset-0");
    return layer?.style.opacity === "0" ? `${name} (transparente)` : name;
  });
  return {
    pictures: layers,
    text: container.querySelector("[data-slide-layer=content]")?.textContent ?? "",
    blank: container.querySelector("[data-projection=blank]") !== null,
  };
}

const STOPS: Array<[string, () => void]> = [
  ["a stop that blanks the page first", () => fake.emitNative("projection-clear", { token: 90 })],
  ["a stop that hides the window at once", () => fake.emitNative("projection-closed", { reason: "hidden" })],
];

describe("ProjectionView after a stop", () => {
  it.each(STOPS)("%s: the next picture starts from black, not from the stopped one", async (_, stop) => {
    const { container } = render(<ProjectionView />);
    await settle();
    act(() => fake.emitNative("update_projection", picture(RED)));
    await settle();
    expect(drawn(container).pictures).toEqual(["red"]);

    act(stop);
    await settle();
    expect(drawn(container)).toMatchObject({ pictures: [], blank: true });

    // The next slideshow's first picture is still being read: black meanwhile.
    act(() => fake.emitNative("update_projection", picture(BLUE)));
    await settle();
    expect(heldRead?.path).toBe(BLUE);
    expect(drawn(container)).toMatchObject({ pictures: [], text: "" });

    act(() => heldRead!.release());
    await settle();
    // Cut in over black: the stopped picture is no layer to fade from.
    expect(drawn(container).pictures).toEqual(["blue"]);
    expect(container.querySelector(".projection-fade-in")).toBeNull();
  });

  it.each(STOPS)("%s: a picture that cannot be read shows black, not the stopped slide", async (_, stop) => {
    const { container } = render(<ProjectionView />);
    await settle();
    act(() => fake.emitNative("update_projection", slide("LETRA PARADA")));
    await settle();
    expect(drawn(container).text).toBe("LETRA PARADA");

    act(stop);
    await settle();
    fake.files.delete(BLUE);
    act(() => fake.emitNative("update_projection", picture(BLUE)));
    await settle();
    act(() => heldRead!.release());
    await settle();
    expect(drawn(container)).toMatchObject({ pictures: [], text: "" });
  });

  it("a picture that was still loading when the stop came never shows afterwards", async () => {
    const { container } = render(<ProjectionView />);
    await settle();
    act(() => fake.emitNative("update_projection", picture(BLUE)));
    await settle();
    act(() => fake.emitNative("projection-closed", { reason: "hidden" }));
    await settle();
    act(() => heldRead!.release());
    await settle();
    expect(drawn(container)).toMatchObject({ pictures: [], blank: true });
  });
});
