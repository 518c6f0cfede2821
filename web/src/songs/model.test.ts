import { describe, expect, it } from "vitest";
import { moveItem } from "../serviceList";
import {
  formatSongTitle,
  isColetaneaCollection,
  isDuplicateError,
  normalizeLyrics,
  parseSongTitle,
  parseVerseTitle,
  songCountText,
  splitNewSongs,
  editorSaveRequest,
} from "./model";

describe("parseSongTitle", () => {
  const rows: Array<[string, number | null, string]> = [
    ["12 - nome", 12, "nome"],
    ["12 -   nome  ", 12, "nome"],
    ["007  -  Alfa - Beta", 7, "Alfa - Beta"],
    ["12 -   ", null, "12 -"],
    ["12 - ", null, "12 -"],
    ["12-nome", null, "12-nome"],
    ["12 -nome", null, "12 -nome"],
    ["  nome sem número ", null, "nome sem número"],
    ["A1 - nome", null, "A1 - nome"],
    ["", null, ""],
  ];
  it.each(rows)("%j → %s, %j", (text, number, title) => {
    expect(parseSongTitle(text)).toEqual({ number, title });
  });

  it("round-trips with formatSongTitle", () => {
    expect(formatSongTitle(12, "NOME")).toBe("12 - NOME");
    expect(formatSongTitle(null, "NOME")).toBe("NOME");
    expect(formatSongTitle(0, "NOME")).toBe("0 - NOME");
    expect(parseSongTitle(formatSongTitle(42, "UM - DOIS"))).toEqual({ number: 42, title: "UM - DOIS" });
  });
});

describe("small rules", () => {
  it("normalizeLyrics trims every line and the whole", () => {
    expect(normalizeLyrics("  linha um  \r\nlinha dois \n\n estrofe  \n\n\n  ")).toBe("linha um\nlinha dois\n\nestrofe");
  });

  it.each([
    ["Já existe um louvor com o título 'X' nesta coleção", true],
    ["UNIQUE constraint: DUPLICATE key", true],
    ["Erro ao inserir louvor: disk I/O error", false],
  ])("isDuplicateError(%j) = %s", (text, expected) => {
    expect(isDuplicateError(new Error(text))).toBe(expected);
    expect(isDuplicateError(text)).toBe(expected);
  });

  it.each([
    ["Coletânea", true],
    ["coletanea", true],
    ["CIA", false],
    [null, false],
  ])("isColetaneaCollection(%j) = %s", (name, expected) => expect(isColetaneaCollection(name)).toBe(expected));

  it.each([
    [100, 100, "100 louvores"],
    [100, 250, "Exibindo 100 de 250 louvores"],
    [1, 1, "1 louvor"],
    [0, 0, "0 louvores"],
  ])("count line for %i of %i", (loaded, total, text) => expect(songCountText(loaded, total)).toBe(text));

  it("moves within range only", () => {
    expect(moveItem(["a", "b", "c"], 2, 0)).toEqual(["c", "a", "b"]);
    expect(moveItem(["a", "b", "c"], 0, 1)).toEqual(["b", "a", "c"]);
    const list = ["a", "b"];
    expect(moveItem(list, 0, -1)).toBe(list);
    expect(moveItem(list, 1, 2)).toBe(list);
    expect(moveItem(list, 1, 1)).toBe(list);
  });

  it("splits a verse title at the last blank before the chapter", () => {
    expect(parseVerseTitle("1 João 3:16")).toEqual({ book: "1 João", chapter: 3, verse: 16 });
    expect(parseVerseTitle("Salmos 23")).toBeNull();
  });
});

describe("the Novo group", () => {
  const now = Date.parse("2025-03-10T12:00:00Z");
  const hoursAgo = (h: number) => new Date(now - h * 3_600_000).toISOString();
  const songs = [
    { id: 1, addedAt: hoursAgo(47) },
    { id: 2, addedAt: hoursAgo(49) },
    { id: 3, addedAt: null },
    { id: 4, addedAt: "2025-03-10 11:00:00" },
    { id: 5, addedAt: "não é data" },
  ];

  it("holds songs added less than 48 hours ago, for the whole library with an empty box", () => {
    const { fresh, regular } = splitNewSongs(songs, "", "Todas", now);
    expect(fresh.map((s) => s.id)).toEqual([1, 4]);
    expect(regular.map((s) => s.id)).toEqual([2, 3, 5]);
  });

  it.each([
    ["a", "Todas"],
    ["", "CIA"],
  ])("does not exist for query %j in %s", (query, category) => {
    expect(splitNewSongs(songs, query, category, now)).toEqual({ fresh: [], regular: songs });
  });
});

describe("editorSaveRequest", () => {
  const rows: Array<[string, string, string, number | null, ReturnType<typeof editorSaveRequest>]> = [
    ["numbered title", "12 - nome", "letra", null, { title: "NOME", number: 12, lyrics: "LETRA" }],
    ["typed number wins over the old one", "12 - nome", "letra", 7, { title: "NOME", number: 12, lyrics: "LETRA" }],
    ["editing #7 without a number keeps 7", "Nome Novo", "letra", 7, { title: "NOME NOVO", number: 7, lyrics: "LETRA" }],
    ["a dash and only blanks is a title", "12 -   ", "letra", null, { title: "12 -", number: null, lyrics: "LETRA" }],
    ["lyrics trimmed per line", "a", "  um  \ndois   \n\n\n", null, { title: "A", number: null, lyrics: "UM\nDOIS" }],
    ["accents kept in capitals", "canção", "ção", null, { title: "CANÇÃO", number: null, lyrics: "ÇÃO" }],
    ["blank title", "   ", "letra", null, null],
    ["blank lyrics", "nome", " \n ", null, null],
  ];
  it.each(rows)("%s", (_name, title, content, number, expected) => {
    expect(editorSaveRequest(title, content, number)).toEqual(expected);
  });
});
