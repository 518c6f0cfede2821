import { describe, expect, it } from "vitest";
import { ImageCache, MAX_CACHED_IMAGES } from "./imageCache";

function makeCache() {
  const reads: string[] = [];
  const revoked: string[] = [];
  let n = 0;
  const cache = new ImageCache(
    async (path) => {
      reads.push(path);
      if (path === "bad") throw "Erro ao ler arquivo";
      return new Uint8Array([1]);
    },
    () => `blob:${++n}`,
    (url) => revoked.push(url),
  );
  return { cache, reads, revoked };
}

describe("ImageCache", () => {
  it("reads a file once while it stays cached", async () => {
    const { cache, reads } = makeCache();
    const [a, b] = await Promise.all([cache.load("a"), cache.load("a")]);
    expect(a).toBe(b);
    await cache.load("a");
    expect(reads).toEqual(["a"]);
  });

  it("after 20 other images the oldest is read again", async () => {
    const { cache, reads, revoked } = makeCache();
    await cache.load("a");
    for (let i = 0; i < MAX_CACHED_IMAGES; i++) await cache.load(`x${i}`);
    expect(cache.size).toBe(MAX_CACHED_IMAGES);
    expect(revoked).toEqual(["blob:1"]);
    await cache.load("a");
    expect(reads.filter((p) => p === "a")).toHaveLength(2);
  });

  it("never evicts the image on screen", async () => {
    const { cache, revoked } = makeCache();
    cache.shownUrl = await cache.load("shown");
    for (let i = 0; i < MAX_CACHED_IMAGES; i++) await cache.load(`x${i}`);
    expect(cache.peek("shown")).toBe(cache.shownUrl);
    expect(revoked).toEqual(["blob:2"]);
  });

  it("a failed read is not cached", async () => {
    const { cache, reads } = makeCache();
    await expect(cache.load("bad")).rejects.toBe("Erro ao ler arquivo");
    await expect(cache.load("bad")).rejects.toBe("Erro ao ler arquivo");
    expect(reads).toEqual(["bad", "bad"]);
  });
});
