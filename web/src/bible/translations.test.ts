import { afterEach, describe, expect, it } from "vitest";
import { loadBibleTranslation, resetBibleTranslations } from "./translations";
import type { BibleBook } from "./model";

const BOOKS = (name: string): BibleBook[] => [{ abbrev: name, chapters: [["v"]], name }];

afterEach(() => resetBibleTranslations());

describe("loadBibleTranslation", () => {
  it("runs loads one at a time, a failure does not block the next, and each is parsed once", async () => {
    const log: string[] = [];
    const gate: Record<string, () => void> = {};
    const importer = (slot: string, fail = false) => () => {
      log.push(`start ${slot}`);
      return new Promise<BibleBook[]>((resolve, reject) => {
        gate[slot] = () => {
          log.push(`end ${slot}`);
          if (fail) reject(new Error(`sem ${slot}`));
          else resolve(BOOKS(slot));
        };
      });
    };
    resetBibleTranslations({ ARC: importer("ARC"), ACF: importer("ACF", true), ARA: importer("ARA") });
    const arc = loadBibleTranslation("ARC");
    const acf = loadBibleTranslation("ACF");
    const ara = loadBibleTranslation("ARA");
    await Promise.resolve();
    await Promise.resolve();
    expect(log).toEqual(["start ARC"]);
    gate.ARC();
    const books = await arc;
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual(["start ARC", "end ARC", "start ACF"]);
    gate.ACF();
    await expect(acf).rejects.toThrow("sem ACF");
    await new Promise((r) => setTimeout(r, 0));
    gate.ARA();
    expect((await ara)[0].name).toBe("ARA");
    expect(await loadBibleTranslation("ARC")).toBe(books);
    expect(await loadBibleTranslation("outra")).toBe(books);
    expect(log.filter((l) => l === "start ARC")).toHaveLength(1);
  });

  it("a text that is not a list of books yields an empty list", async () => {
    resetBibleTranslations({ ARC: async () => ({}), ACF: async () => null, ARA: async () => "[]" });
    expect(await loadBibleTranslation("ACF")).toEqual([]);
    expect(await loadBibleTranslation("ARA")).toEqual([]);
  });

  it("loads the built translations", async () => {
    const [arc, ara] = [await loadBibleTranslation("ARC"), await loadBibleTranslation("ARA")];
    expect(arc).toHaveLength(66);
    expect(arc[1].abbrev).toBe("Êx");
    expect(ara[1].abbrev).toBe("ex");
    expect(ara.find((b) => b.name === "Mateus")!.chapters[16][20]).toBe("");
  });
});
