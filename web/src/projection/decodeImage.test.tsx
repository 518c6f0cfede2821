import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { KeptBackground, decodedImageCount, decodeImage } from "./ProjectionView";

describe("decodeImage", () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("decodes a repeated background once and keeps only the last few images", async () => {
    const created = vi.spyOn(globalThis, "Image");
    await decodeImage("/backgrounds/bg-song-body.png");
    await decodeImage("/backgrounds/bg-song-body.png");
    expect(created).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 20; i++) await decodeImage(`blob:orvalen/${i}`);
    expect(decodedImageCount()).toBe(8);
    // Kept in the page itself, so the page's own copy stays loaded; evicted ones leave it.
    expect(document.querySelectorAll("#projection-decoded img")).toHaveLength(8);
  });

  it("shows the decoded element itself, and never evicts the one on screen", async () => {
    await decodeImage("/backgrounds/bg-bible.png");
    const decodedElement = [...document.querySelectorAll<HTMLImageElement>("#projection-decoded img")].find((img) =>
      img.src.endsWith("/backgrounds/bg-bible.png"),
    );
    const { container, rerender } = render(<KeptBackground url="/backgrounds/bg-bible.png" />);
    expect(container.querySelector("img")).toBe(decodedElement);

    for (let i = 0; i < 20; i++) await decodeImage(`blob:orvalen/later-${i}`);
    expect(container.querySelector("img")).toBe(decodedElement);

    // The next background takes its place; the one shown before goes back to be kept.
    await decodeImage("/backgrounds/bg-song.png");
    rerender(<KeptBackground url="/backgrounds/bg-song.png" />);
    expect(container.querySelector("img")?.src).toMatch(/\/backgrounds\/bg-song\.png$/);
    expect(decodedElement?.parentElement?.id).toBe("projection-decoded");
  });
});
