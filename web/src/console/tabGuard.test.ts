import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge } from "../bridge/fake";
import { startClockProjection, stopClockProjection } from "../clock";
import { answerProjectionWindows, testMonitor } from "../testing/projection";
import { useUiStore, type Tab } from "../frame";
import { closeEndsProjection, useProjectionStore } from "../projection";
import { currentScreenState, stopForTabChange, tabChangeNeedsConfirmation, type ScreenState } from "./tabGuard";

const idle: ScreenState = { isProjecting: false, isProjectingClock: false, isFrozen: false, projectingTab: null };
const song: ScreenState = { ...idle, isProjecting: true, projectingTab: "songs" };

describe("tab guard", () => {
  const rows: Array<[string, Tab, ScreenState, boolean]> = [
    ["nothing on screen", "bible", idle, false],
    ["a song on screen, to another tab", "bible", song, true],
    ["a song on screen, to the editor", "editor", song, true],
    ["frozen", "bible", { ...song, isFrozen: true }, false],
    ["to the settings", "settings", song, false],
    ["to the projected tab", "songs", song, false],
    ["the clock on screen", "songs", { ...idle, isProjectingClock: true, projectingTab: null }, true],
  ];
  it.each(rows)("%s", (_name, target, state, asks) => expect(tabChangeNeedsConfirmation(target, state)).toBe(asks));

  describe("with the clock started from its tab", () => {
    afterEach(() => {
      stopClockProjection();
      vi.useRealTimers();
      vi.restoreAllMocks();
    });
    it("going back to the clock's tab asks nothing; another tab asks to stop it", async () => {
      vi.useFakeTimers();
      vi.spyOn(console, "log").mockImplementation(() => {});
      const fake = createFakeBridge();
      fake.answer("get_monitors", () => [testMonitor("HDMI-1")]);
      fake.answer("plugin:window|outer_position", () => ({ x: 0, y: 0 }));
      answerProjectionWindows(fake);
      useUiStore.setState({ selectedMonitor: "HDMI-1" });
      startClockProjection();
      await vi.advanceTimersByTimeAsync(0);
      expect(useProjectionStore.getState().isProjecting).toBe(true);
      expect(tabChangeNeedsConfirmation("clock", currentScreenState())).toBe(false);
      expect(tabChangeNeedsConfirmation("songs", currentScreenState())).toBe(true);
    });
  });
});

describe("the stop of a confirmed tab change", () => {
  it("ends what is on screen, and its close, heard after the next start, does not end that start", async () => {
    const fake = createFakeBridge();
    useProjectionStore.setState({ isProjecting: true, isFrozen: false, projectingTab: "songs" });
    await stopForTabChange();
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    const [{ request }] = fake.callsOf("close_projection");
    expect(request).toEqual(expect.any(Number));
    useProjectionStore.setState({ isProjecting: true });
    expect(closeEndsProjection({ reason: "hidden", request })).toBe(false);
    expect(closeEndsProjection({ reason: "hidden" })).toBe(true);
  });
});
