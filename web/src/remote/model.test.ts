import { describe, expect, it } from "vitest";
import { isCurrentEntry, parseBooks, parseSongs, runReference, runVerses, tabForKey, tapVerse, type VerseRun } from "./model";

describe("verse runs", () => {
  const rows: Array<[string, number[], VerseRun, string]> = [
    ["16 then 18", [16, 18], { first: 16, last: 18 }, "João 3:16-18"],
    ["18 then 16", [18, 16], { first: 16, last: 18 }, "João 3:16-18"],
    ["a third tap starts again", [16, 18, 20], { first: 20, last: 20 }, "João 3:20"],
    ["16 twice", [16, 16], { first: 16, last: 16 }, "João 3:16"],
  ];
  for (const [name, taps, want, reference] of rows) {
    it(name, () => {
      const run = taps.reduce<VerseRun | null>((r, n) => tapVerse(r, n), null)!;
      expect(run).toEqual(want);
      expect(runReference("João", 3, run)).toBe(reference);
    });
  }
  it("lists every verse of the run", () => expect(runVerses({ first: 16, last: 18 })).toEqual([16, 17, 18]));
});

describe("reply parsers", () => {
  it("refuse a wrong shape and drop entries that do not fit", () => {
    expect(parseSongs({ songs: "x" })).toBeNull();
    expect(parseSongs({ songs: [{ id: 1, title: "A", collection: "C", number: 3 }, { id: "2", title: "B" }, null] })).toEqual([
      { id: 1, title: "A", collection: "C", number: 3 },
    ]);
    expect(parseBooks({ version: 3, books: [{ name: "Gênesis", chapters: 50 }, { name: "X" }] })).toEqual({
      version: "",
      books: [{ name: "Gênesis", chapters: 50 }],
    });
  });
});

describe("small rules", () => {
  it("marks the playlist entry of the current song, projecting or not", () => {
    expect(isCurrentEntry({ position: 0, id: 4 }, { kind: "song", id: 4 })).toBe(true);
    expect(isCurrentEntry({ position: 0, id: 4 }, { kind: "bible", id: 4 })).toBe(false);
    expect(isCurrentEntry({ position: 0 }, { kind: "song" })).toBe(false);
  });
  it("moves between tabs with wrapping keys", () => {
    expect(tabForKey("live", "ArrowLeft")).toBe("playlist");
    expect(tabForKey("playlist", "ArrowDown")).toBe("live");
    expect(tabForKey("songs", "End")).toBe("playlist");
    expect(tabForKey("songs", "Home")).toBe("live");
    expect(tabForKey("songs", "a")).toBeNull();
  });
});
