import { afterEach, describe, expect, it, vi } from "vitest";
import { decodedImageCount, decodeImage } from "./ProjectionView";

describe("decodeImage", () => {
  afterEach(() => vi.restoreAllMocks());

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
});
