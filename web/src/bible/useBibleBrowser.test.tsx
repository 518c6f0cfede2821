import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { fixtureTranslation } from "../../scripts/bible-data.mjs";
import { useBibleStore } from "./bibleStore";
import { bibleChapterItem, type BibleBook } from "./model";
import { resetBibleTranslations } from "./translations";
import { useBibleBrowser } from "./useBibleBrowser";

const data = (file: string) => fixtureTranslation(file) as BibleBook[];
let fake: FakeBridge;
let failAra: boolean;

beforeEach(() => {
  fake = createFakeBridge();
  failAra = true;
  resetErrorReports();
  resetBibleTranslations({
    ARC: async () => data("pt_arc"),
    ACF: async () => data("pt_acf"),
    ARA: async () => {
      if (failAra) throw new Error("falha de rede");
      return data("pt_ara");
    },
  });
  useBibleStore.setState({ selectedBibleSong: null, activeBibleSlideIndex: -1, biblePlaylist: [], bibleVersion: "ARC" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  resetBibleTranslations();
  vi.restoreAllMocks();
});

describe("useBibleBrowser", () => {
  it("a translation change keeps the chapter, rebuilds the item and the list, and keeps the index past the end", async () => {
    const { result } = renderHook(() => useBibleBrowser());
    expect(result.current.isLoadingBible).toBe(true);
    await waitFor(() => expect(result.current.isLoadingBible).toBe(false));
    const apArc = result.current.bibleData.find((b) => b.name === "Apocalipse")!;
    failAra = false;
    act(() => {
      result.current.setSelectedBook(apArc);
      result.current.setSelectedChapter(12);
      useBibleStore.getState().setSelectedBibleSong(bibleChapterItem(apArc, 12));
      useBibleStore.getState().setActiveBibleSlideIndex(16);
      useBibleStore.getState().addToBiblePlaylist({
        title: "Salmos 23:4",
        content: "[Salmos 23:4]\n4. Texto ARC de Salmos 23:4.",
        collection: "Bíblia",
      });
      result.current.setBibleVersion((v) => (v === "ARC" ? "ARA" : "ARC"));
    });
    await waitFor(() => expect(result.current.bibleData[0]?.abbrev).toBe("gn"));
    expect(result.current.selectedBook?.chapters[11]).toHaveLength(18);
    expect(result.current.selectedChapter).toBe(12);
    expect(result.current.bibleVerses).toHaveLength(18);
    const s = useBibleStore.getState();
    expect(s.selectedBibleSong?.content.split("\n\n")).toHaveLength(18);
    expect(s.activeBibleSlideIndex).toBe(16);
    expect(s.biblePlaylist[0].content).toBe("[Salmos 23:4]\n4. Texto ARA de Salmos 23:4.");

    act(() => result.current.setBibleVersion("ARC"));
    await waitFor(() => expect(useBibleStore.getState().selectedBibleSong?.content.split("\n\n")).toHaveLength(17));
    expect(useBibleStore.getState().activeBibleSlideIndex).toBe(16);
  });

  it("a failed load reports bible.load and puts back the version on screen, so choosing it again retries", async () => {
    const { result } = renderHook(() => useBibleBrowser());
    await waitFor(() => expect(result.current.isLoadingBible).toBe(false));
    act(() => result.current.setBibleVersion("ARA"));
    await waitFor(() => expect(fake.callsOf("track_event").length).toBeGreaterThan(0));
    await waitFor(() => expect(result.current.bibleVersion).toBe("ARC"));
    expect(result.current.isLoadingBible).toBe(false);
    expect(result.current.bibleData[0].abbrev).toBe("Gn");
    const report = fake.callsOf("track_event")[0];
    expect(report.eventType).toBe("error");
    expect(JSON.parse(report.payload as string)).toEqual({ source: "bible.load", message: "falha de rede", version: "ARA" });
    failAra = false;
    act(() => result.current.setBibleVersion("ARA"));
    await waitFor(() => expect(result.current.bibleData[0].abbrev).toBe("gn"));
    expect(result.current.bibleVersion).toBe("ARA");
  });

  it("filters books and verses", async () => {
    const { result } = renderHook(() => useBibleBrowser());
    await waitFor(() => expect(result.current.isLoadingBible).toBe(false));
    act(() => result.current.setSearchBibleQuery("salm"));
    expect(result.current.bibleBooks.map((b) => b.name)).toEqual(["Salmos"]);
    expect(result.current.bibleVerses).toEqual([]);
    act(() => {
      result.current.setSelectedBook(result.current.bibleBooks[0]);
      result.current.setSelectedChapter(23);
      result.current.setSearchVerseQuery("4");
    });
    expect(result.current.bibleVerses).toEqual([{ number: 4, text: "Texto ARC de Salmos 23:4." }]);
  });
});
