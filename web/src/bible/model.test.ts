import { describe, expect, it } from "vitest";
import { fixtureTranslation } from "../../scripts/bible-data.mjs";
import {
  bibleChapterItem,
  bibleVersesOf,
  filterBibleBooks,
  filterBibleVerses,
  formatBibleChapter,
  parseVerseTitle,
  refreshedChapterContent,
  refreshedPlaylist,
  type BibleBook,
} from "./model";

const ARC = fixtureTranslation("pt_arc") as BibleBook[];
const ACF = fixtureTranslation("pt_acf") as BibleBook[];
const ARA = fixtureTranslation("pt_ara") as BibleBook[];
const book = (books: BibleBook[], name: string) => books.find((b) => b.name === name)!;

describe("item formats", () => {
  it("formats a chapter as verse blocks joined by an empty line", () => {
    expect(formatBibleChapter("Salmos", 23, ["O Senhor é o meu pastor", "Deitar-me faz"])).toBe(
      "[Salmos 23:1]\n1. O Senhor é o meu pastor\n\n[Salmos 23:2]\n2. Deitar-me faz",
    );
  });

  it.each([
    ["an existing chapter", 23, 6, "Salmos 23"],
    ["chapter 0", 0, 0, null],
    ["past the last chapter", 151, 0, null],
    ["a fractional chapter", 1.5, 0, null],
  ])("verses and chapter item of %s", (_, chapter, count, title) => {
    const salmos = book(ARC, "Salmos");
    const verses = bibleVersesOf(salmos, chapter);
    expect(verses.length).toBe(count);
    if (count) expect(verses[3]).toEqual({ number: 4, text: "Texto ARC de Salmos 23:4." });
    const item = bibleChapterItem(salmos, chapter);
    expect(item?.title ?? null).toBe(title);
    if (item) {
      expect(item.collection).toBe("Bíblia");
      expect(item.content.split("\n\n")[3]).toBe("[Salmos 23:4]\n4. Texto ARC de Salmos 23:4.");
    }
  });

  it("gives nothing for a missing book", () => {
    expect(bibleVersesOf(null, 1)).toEqual([]);
    expect(bibleChapterItem(undefined, 1)).toBeNull();
  });
});

describe("filters", () => {
  const names = (books: BibleBook[]) => books.map((b) => b.name);
  it.each([
    ["ARC", ARC, "jo", ["Josué", "Joel", "Jonas", "João", "1 João", "2 João", "3 João"]],
    ["ACF", ACF, "jo", ["Josué", "Joel", "Jonas", "João", "1 João", "2 João", "3 João"]],
    ["ARA", ARA, "JO", ["Josué", "Joel", "Jonas", "João", "1 João", "2 João", "3 João"]],
    ["ARC", ARC, "ex", []],
    ["ACF", ACF, "ex", ["Êxodo"]],
    ["ARA", ARA, "ex", ["Êxodo"]],
    ["ARC", ARC, "Êx", ["Êxodo"]],
    ["ARC", ARC, "  ", names(ARC)],
    ["ARC", ARC, "sa ", []],
  ])("%s book filter %j", (_, books, query, expected) => {
    expect(names(filterBibleBooks(books, query))).toEqual(expected);
  });

  it("the verse filter 1 on 176 verses keeps every number containing the digit", () => {
    const verses = bibleVersesOf(book(ARC, "Salmos"), 119);
    expect(verses).toHaveLength(176);
    const kept = filterBibleVerses(verses, " 1 ").map((v) => v.number);
    const expected = [1, ...range(10, 19), 21, 31, 41, 51, 61, 71, 81, 91, ...range(100, 176)];
    expect(kept).toEqual(expected);
  });
});

function range(from: number, to: number): number[] {
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}

describe("refresh on a translation change", () => {
  it("rebuilds the selected chapter from the new text; a chapter past the end keeps the item", () => {
    const ap = bibleChapterItem(book(ARA, "Apocalipse"), 12)!;
    const rebuilt = refreshedChapterContent(ap, ARC)!;
    expect(rebuilt.split("\n\n")).toHaveLength(17);
    expect(rebuilt.split("\n\n")[16]).toBe("[Apocalipse 12:17]\n17. Texto ARC de Apocalipse 12:17.");
    expect(refreshedChapterContent(bibleChapterItem(book(ARC, "Apocalipse"), 12), ARC)).toBeNull();
    expect(refreshedChapterContent({ title: "Livro Inexistente 3", content: "x", collection: "Bíblia" }, ARC)).toBeNull();
    expect(refreshedChapterContent(null, ARC)).toBeNull();
  });

  it("rebuilds verse entries and keeps those the new text lacks", () => {
    const list = [
      { title: "2 Coríntios 13:14", content: "[2 Coríntios 13:14]\n14. Texto ACF de 2 Coríntios 13:14.", collection: "Bíblia" as const },
      { title: "Salmos 23:4", content: "[Salmos 23:4]\n4. Texto ACF de Salmos 23:4.", collection: "Bíblia" as const },
      { title: "Aviso", content: "Texto livre", collection: "Bíblia" as const },
    ];
    const next = refreshedPlaylist(list, ARC)!;
    expect(next[0]).toBe(list[0]);
    expect(next[1].content).toBe("[Salmos 23:4]\n4. Texto ARC de Salmos 23:4.");
    expect(next[2]).toBe(list[2]);
    expect(refreshedPlaylist(next, ARC)).toBeNull();
  });

  it.each([
    ["Salmos 23:4", { bookName: "Salmos", chapter: 23, verse: 4 }],
    ["1 João 3:16", { bookName: "1 João", chapter: 3, verse: 16 }],
    ["Lamentações de Jeremias  2:1", { bookName: "Lamentações de Jeremias", chapter: 2, verse: 1 }],
    ["Salmos 23", null],
    [":4", null],
  ])("reads the reference %j", (title, ref) => {
    expect(parseVerseTitle(title)).toEqual(ref);
  });
});
