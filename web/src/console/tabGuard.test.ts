import { describe, expect, it } from "vitest";
import { createFakeBridge } from "../bridge/fake";
import type { Tab } from "../frame";
import { closeEndsProjection, useProjectionStore } from "../projection";
import { stopForTabChange, tabChangeNeedsConfirmation, type ScreenState } from "./tabGuard";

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
