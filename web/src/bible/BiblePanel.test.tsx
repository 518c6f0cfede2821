import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge } from "../bridge/fake";
import { fixtureTranslation } from "../../scripts/bible-data.mjs";
import { DOUBLE_CLICK_MS } from "../ui";
import { BiblePanel } from "./BiblePanel";
import { useBibleStore } from "./bibleStore";
import type { BibleBook } from "./model";
import { resetBibleTranslations } from "./translations";
import { useBibleBrowser } from "./useBibleBrowser";

function Panel() {
  return <BiblePanel browser={useBibleBrowser()} />;
}

beforeEach(() => {
  // jsdom lays nothing out and has no scrolling.
  Element.prototype.scrollIntoView ??= () => {};
  createFakeBridge();
  const data = async () => fixtureTranslation("pt_arc") as BibleBook[];
  resetBibleTranslations({ ARC: data, ACF: data, ARA: data });
  useBibleStore.setState({ selectedBibleSong: null, activeBibleSlideIndex: -1, biblePlaylist: [], bibleVersion: "ARC" });
});

afterEach(() => {
  cleanup();
  resetBibleTranslations();
  vi.useRealTimers();
});

async function openSalmos23() {
  render(<Panel />);
  // The whole suite runs in parallel: the first render of the books can take a while.
  fireEvent.click(await screen.findByRole("button", { name: /^Salmos/ }, { timeout: 15_000 }));
  fireEvent.click(screen.getByRole("button", { name: "23" }));
  await screen.findByRole("button", { name: "Versículo 4" }, { timeout: 15_000 });
}

describe("BiblePanel verses", { timeout: 30_000 }, () => {
  it("quick clicks on two different verses are two single clicks, not a double click on the second", async () => {
    await openSalmos23();
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Versículo 3" }));
    act(() => void vi.advanceTimersByTime(DOUBLE_CLICK_MS / 2));
    fireEvent.click(screen.getByRole("button", { name: "Versículo 4" }));
    act(() => void vi.advanceTimersByTime(DOUBLE_CLICK_MS / 2 + 1));
    expect(useBibleStore.getState().activeBibleSlideIndex).toBe(2);
    act(() => void vi.advanceTimersByTime(DOUBLE_CLICK_MS));
    const s = useBibleStore.getState();
    expect(s.biblePlaylist).toEqual([]);
    expect(s.selectedBibleSong?.title).toBe("Salmos 23");
    expect(s.activeBibleSlideIndex).toBe(3);
  });

  it("a double click on one verse adds it to the Bible texts without selecting it", async () => {
    await openSalmos23();
    const before = useBibleStore.getState().activeBibleSlideIndex;
    vi.useFakeTimers();
    const verse = screen.getByRole("button", { name: "Versículo 4" });
    fireEvent.click(verse);
    fireEvent.click(verse);
    act(() => void vi.advanceTimersByTime(DOUBLE_CLICK_MS * 2));
    vi.useRealTimers();
    await waitFor(() => expect(useBibleStore.getState().biblePlaylist.map((e) => e.title)).toEqual(["Salmos 23:4"]));
    expect(useBibleStore.getState().activeBibleSlideIndex).toBe(before);
  });
});
