import { beforeEach, describe, expect, it } from "vitest";
import { fixtureTranslation } from "../../scripts/bible-data.mjs";
import { useBibleStore } from "./bibleStore";
import { chooseBiblePlaylistEntry } from "./controller";
import type { BibleBook } from "./model";

const ARC = fixtureTranslation("pt_arc") as BibleBook[];
const entry = (title: string) => ({ title, content: "x", collection: "Bíblia" as const });

beforeEach(() => {
  useBibleStore.setState({ selectedBibleSong: null, activeBibleSlideIndex: -1, biblePlaylist: [] });
});

describe("choosing a Bible service-list entry", () => {
  it.each([
    ["a verse reference opens its chapter at that verse", "Salmos 23:4", "Salmos 23", 3],
    ["a verse the chapter lacks still opens the chapter, past its end", "Apocalipse 12:18", "Apocalipse 12", 17],
    ["a book the text lacks changes nothing", "Baruque 1:1", null, -1],
    ["a chapter the text lacks changes nothing", "Salmos 151:1", null, -1],
    ["any other title is selected itself", "Aviso", "Aviso", 0],
  ])("%s", (_, title, selected, index) => {
    chooseBiblePlaylistEntry(entry(title), ARC);
    const s = useBibleStore.getState();
    expect(s.selectedBibleSong?.title ?? null).toBe(selected);
    expect(s.activeBibleSlideIndex).toBe(index);
  });
});
