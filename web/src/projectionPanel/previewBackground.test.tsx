import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetPreviewBackgrounds, usePreviewBackground } from "./previewBackground";

function Shown({ url }: { url: string | undefined }) {
  const shown = usePreviewBackground(url);
  return <div data-testid="shown">{shown ?? "nenhum"}</div>;
}

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0]);
let drawn: { width: number; height: number }[];
let objectUrls: number;
let revoked: string[];

beforeEach(() => {
  drawn = [];
  objectUrls = 0;
  revoked = [];
  vi.stubGlobal("devicePixelRatio", 1);
  vi.stubGlobal("fetch", vi.fn(async () => new Response(PNG)));
  vi.stubGlobal("createImageBitmap", vi.fn(async () => ({ width: 1536, height: 1024, close: () => {} })));
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return { drawImage: () => drawn.push({ width: canvas.width, height: canvas.height }) } as unknown as RenderingContext;
  } as typeof HTMLCanvasElement.prototype.getContext);
  vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done(new Blob(["copia"])));
  URL.createObjectURL = () => `blob:copia-${++objectUrls}`;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});

afterEach(() => {
  cleanup();
  resetPreviewBackgrounds();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
});

describe("usePreviewBackground", () => {
  it("draws the picture itself until its copy at the preview's width is made, then the copy", async () => {
    const view = render(<Shown url="/backgrounds/bg-song.png" />);
    expect(view.getByTestId("shown").textContent).toBe("/backgrounds/bg-song.png");
    await settle();
    expect(view.getByTestId("shown").textContent).toBe("blob:copia-1");
    expect(drawn).toEqual([{ width: 440, height: 293 }]);
  });

  it("switches to the copy only once it is decoded, so the preview is never left without its picture", async () => {
    let decoded = () => {};
    HTMLImageElement.prototype.decode = () => new Promise<void>((resolve) => (decoded = resolve));
    try {
      const view = render(<Shown url="/backgrounds/bg-song.png" />);
      await settle();
      expect(view.getByTestId("shown").textContent).toBe("/backgrounds/bg-song.png");
      decoded();
      await settle();
      expect(view.getByTestId("shown").textContent).toBe("blob:copia-1");
    } finally {
      delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
    }
  });

  it("makes each background's copy once, whichever preview asks", async () => {
    const view = render(<Shown url="/backgrounds/bg-song.png" />);
    await settle();
    view.rerender(<Shown url="/backgrounds/bg-bible.png" />);
    await settle();
    view.rerender(<Shown url="/backgrounds/bg-song.png" />);
    expect(view.getByTestId("shown").textContent).toBe("blob:copia-1");
    await settle();
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it("keeps the picture itself when it cannot be reduced", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 404 })));
    const view = render(<Shown url="orvalen-file://localhost/dados/fundo.png" />);
    await settle();
    expect(view.getByTestId("shown").textContent).toBe("orvalen-file://localhost/dados/fundo.png");
  });

  it("lets the copies of backgrounds long unused go", async () => {
    const view = render(<Shown url="/fundo-0.png" />);
    await settle();
    for (let i = 1; i <= 8; i++) {
      view.rerender(<Shown url={`/fundo-${i}.png`} />);
      await settle();
    }
    expect(revoked).toEqual(["blob:copia-1"]);
    expect(view.getByTestId("shown").textContent).toBe("blob:copia-9");
  });

  it("draws nothing when the slide has no background", () => {
    const view = render(<Shown url={undefined} />);
    expect(view.getByTestId("shown").textContent).toBe("nenhum");
  });
});
