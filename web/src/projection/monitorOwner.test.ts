import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { useUiStore } from "../frame";
import { INITIAL_SETTINGS, useSettingsStore } from "../settings";
import type { MonitorInfo } from "../slides";
import { useSongStore } from "../songs";
import { answerWindowsWithConsoleAt, testMonitor } from "../testing/projection";
import { testSong } from "../testing/songs";
import {
  installProjectionEscape,
  lastSendResult,
  nextSlide,
  resetSendQueue,
  selectedMonitorName,
  startProjection,
  stopProjection,
  toggleFreezeForTab,
} from "./controls";
import { chooseMonitor, MONITOR_POLL_MS, MOVE_AFTER_MS, startMonitorOwner, stopMonitorOwner } from "./monitorOwner";
import { useProjectionStore } from "./projectionStore";
import { resetScreenHolder } from "./screenOwner";
import { useMonitors } from "./useMonitors";
import { prewarmProjectionWindow, resetWindowManager } from "./windowManager";

// The console's monitor A at 0, the projector B at 1920, another free monitor C at 3840.
const A = "HDMI-1";
const B = "HDMI-2";
const C = "DP-1";
const at: Record<string, number> = { [A]: 0, [B]: 1920, [C]: 3840 };
const screens = (...names: string[]): MonitorInfo[] => names.map((n) => testMonitor(n, at[n]));
const CONSOLE_ON_A = 300;

const SONG = testSong(1, "Alfa", { content: "um\n\ndois\n\ntrês" });

let fake: FakeBridge;
let monitors: MonitorInfo[];

const later = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

/** Runs `work` to its end while the fake time goes on (its windows' pages say ready from a timer). */
async function settled(work: () => Promise<unknown>): Promise<void> {
  await act(async () => {
    const running = work();
    await vi.advanceTimersByTimeAsync(1000);
    await running;
  });
}

const f5 = () => settled(() => startProjection("songs", selectedMonitorName()));

async function startOwner(): Promise<void> {
  await act(async () => {
    void startMonitorOwner();
    await vi.advanceTimersByTimeAsync(0);
  });
}

const selected = () => useUiStore.getState().selectedMonitor;
const paused = () => useProjectionStore.getState().pausedMonitor;
const createdAt = () => fake.callsOf("plugin:webview|create_webview_window").map((a) => (a.options as { x: number }).x);
const slidesOn = () => fake.callsOf("project_slide").map((a) => `${a.content}@${a.monitor}`);

beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeBridge();
  monitors = screens(A, B);
  fake.answer("get_monitors", () => monitors);
  answerWindowsWithConsoleAt(fake, CONSOLE_ON_A);
  resetWindowManager();
  resetSendQueue();
  resetScreenHolder();
  resetErrorReports();
  useSettingsStore.setState(INITIAL_SETTINGS);
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, projectingTab: null, pausedMonitor: null });
  useSongStore.setState({ selectedSong: SONG, activeSlideIndex: 0 });
  useUiStore.setState({
    activeTab: "songs",
    availableMonitors: [],
    selectedMonitor: null,
    lastProjectedMonitor: null,
    hasManuallyChangedMonitor: false,
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  stopMonitorOwner();
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the first choice, and the window the start-up prepares there", () => {
  it.each([
    { name: "a fresh start with two monitors: the one without the console", list: [A, B], consoleX: CONSOLE_ON_A, remembered: null, chosen: B },
    { name: "the console on the second monitor: the first", list: [A, B], consoleX: 2100, remembered: null, chosen: A },
    { name: "remembered the console's monitor, a projector connected: the projector", list: [A, B], consoleX: CONSOLE_ON_A, remembered: A, chosen: B },
    { name: "remembered a projector: that one, not the first free one", list: [A, B, C], consoleX: CONSOLE_ON_A, remembered: C, chosen: C },
    { name: "remembered a monitor that is gone: the one without the console", list: [A, B], consoleX: CONSOLE_ON_A, remembered: "DP-9", chosen: B },
    { name: "one monitor: that one", list: [A], consoleX: CONSOLE_ON_A, remembered: null, chosen: A },
    { name: "one monitor, another remembered: that one", list: [A], consoleX: CONSOLE_ON_A, remembered: B, chosen: A },
  ])("$name", async ({ list, consoleX, remembered, chosen }) => {
    monitors = screens(...list);
    answerWindowsWithConsoleAt(fake, consoleX);
    useUiStore.setState({ lastProjectedMonitor: remembered });
    await startOwner();
    expect(selected()).toBe(chosen);
    await settled(() => prewarmProjectionWindow(selected()));
    expect(createdAt()).toEqual([at[chosen]]);
    // The polls keep it.
    await later(2 * MONITOR_POLL_MS);
    expect(selected()).toBe(chosen);
  });
});

describe("a monitor that appears", () => {
  it.each([
    { name: "the default moves to it within one poll", how: "poll", operatorChose: false, chosen: B },
    { name: "the default moves to it at once on monitors-changed", how: "event", operatorChose: false, chosen: B },
    { name: "the operator's choice stays", how: "poll", operatorChose: true, chosen: A },
  ])("one monitor, then a projector: $name", async ({ how, operatorChose, chosen }) => {
    monitors = screens(A);
    await startOwner();
    expect(selected()).toBe(A);
    if (operatorChose) act(() => chooseMonitor(A));
    monitors = screens(A, B);
    if (how === "event") {
      act(() => fake.emitNative("monitors-changed", {}));
      await later(10);
    } else {
      await later(MONITOR_POLL_MS);
    }
    expect(selected()).toBe(chosen);
    // F5 lands there.
    await f5();
    expect(slidesOn()).toEqual([`UM@${chosen}`]);
  });

  it("a projection over the only monitor moves to the projector plugged in", async () => {
    monitors = screens(A);
    await startOwner();
    await f5();
    monitors = screens(A, B);
    await later(MONITOR_POLL_MS);
    await later(1000);
    expect(fake.callsOf("reset_projection_window")).toHaveLength(1);
    expect(slidesOn()).toEqual([`UM@${A}`, `UM@${B}`]);
    expect(createdAt().at(-1)).toBe(at[B]);
  });
});

describe("an answer without the selected monitor", () => {
  it.each([
    { name: "once, then back: nothing moves", answers: [[A], [A, B]], selection: B, pause: null, resets: 0 },
    { name: "empty answers change nothing", answers: [[], [], []], selection: B, pause: null, resets: 0 },
    // A pause keeps the window (hidden) for the projector's return.
    { name: "twice, only the console's monitor left: the projection pauses", answers: [[A], [A]], selection: B, pause: B, resets: 0 },
    { name: "twice, another free monitor left: the selection moves there", answers: [[A, C], [A, C]], selection: C, pause: null, resets: 1 },
  ])("$name", async ({ answers, selection, pause, resets }) => {
    await startOwner();
    expect(selected()).toBe(B);
    for (const answer of answers) {
      monitors = screens(...answer);
      await later(MONITOR_POLL_MS);
    }
    expect(selected()).toBe(selection);
    expect(paused()).toBe(pause);
    expect(fake.callsOf("reset_projection_window")).toHaveLength(resets);
  });

  it.each([
    { name: "confirmed by the second read: the pause engages before any poll", back: false, pause: B },
    { name: "back in the second read: nothing changes", back: true, pause: null },
  ])("after monitors-changed, $name", async ({ back, pause }) => {
    await startOwner();
    monitors = screens(A);
    act(() => fake.emitNative("monitors-changed", {}));
    await later(10);
    expect(paused()).toBeNull();
    if (back) monitors = screens(A, B);
    await later(400);
    expect(paused()).toBe(pause);
    expect(fake.callsOf("reset_projection_window")).toEqual([]);
    expect(fake.callsOf("plugin:window|hide")).toHaveLength(pause === null ? 0 : 1);
  });
});

describe("a tab opened while the projector is away", () => {
  it.each([
    { name: "during the pause", polls: 3 },
    { name: "after one answer without it, before the pause", polls: 1 },
  ])("$name: the selection stays, nothing is projected over the console", async ({ polls }) => {
    useUiStore.setState({ selectedMonitor: B });
    useProjectionStore.setState({ isProjecting: true, projectingTab: "songs" });
    await startOwner();
    monitors = screens(A);
    await later(polls * MONITOR_POLL_MS);
    const { result } = renderHook(() => useMonitors());
    await later(2 * MONITOR_POLL_MS);
    expect(result.current.selectedMonitor).toBe(B);
    expect(result.current.monitors.map((m) => m.name)).toEqual([A]);
    expect(paused()).toBe(B);
    expect(fake.callsOf("project_slide")).toEqual([]);
    expect(fake.callsOf("plugin:webview|create_webview_window")).toEqual([]);
  });
});

describe("pause and resume of a song", () => {
  it("a projector unplugged mid-song pauses the projection, which returns on it when it is back", async () => {
    await startOwner();
    await f5();
    monitors = screens(A);
    await later(2 * MONITOR_POLL_MS);
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, pausedMonitor: B });
    expect(selected()).toBe(B);
    // Stepping goes on in the console; nothing reaches a screen, no window is made.
    await act(async () => {
      nextSlide("songs", B);
      await lastSendResult();
    });
    expect(useSongStore.getState().activeSlideIndex).toBe(1);
    expect(slidesOn()).toEqual([`UM@${B}`]);
    expect(createdAt()).toEqual([at[B]]);

    monitors = screens(A, B);
    act(() => fake.emitNative("monitors-changed", {}));
    await later(1000);
    expect(paused()).toBeNull();
    expect(slidesOn()).toEqual([`UM@${B}`, `DOIS@${B}`]);
    // The window still stands there with its page: kept, not built again.
    expect(createdAt()).toEqual([at[B]]);
  });

  it.each([
    { name: "on its return", back: [A, B], choice: null, to: B },
    { name: "on another monitor the operator picks", back: [A, C], choice: C, to: C },
  ])("the window hidden at the unplug is moved, not built again, $name", async ({ back, choice, to }) => {
    await startOwner();
    await f5();
    // The back end hid the window when its monitor went away.
    fake.answer("plugin:window|is_visible", (args: { label: string }) => args.label === "main");
    monitors = screens(A);
    await later(2 * MONITOR_POLL_MS);
    expect(paused()).toBe(B);
    monitors = screens(...back);
    act(() => fake.emitNative("monitors-changed", {}));
    await later(400);
    if (choice) act(() => chooseMonitor(choice));
    await later(1000);
    expect(paused()).toBeNull();
    expect(slidesOn()).toEqual([`UM@${B}`, `UM@${to}`]);
    expect(createdAt()).toEqual([at[B]]);
    expect(fake.callsOf("plugin:window|destroy")).toEqual([]);
    expect(fake.callsOf("plugin:window|set_position").at(-1)).toMatchObject({ x: at[to], y: 0 });
    expect(fake.callsOf("plugin:window|set_size").at(-1)).toMatchObject({ width: 1920, height: 1080 });
  });

  it("during the pause a projector on another port takes it; the operator may choose the console's monitor", async () => {
    await startOwner();
    await f5();
    const { result } = renderHook(() => useMonitors());
    monitors = screens(A);
    await later(2 * MONITOR_POLL_MS);
    expect(paused()).toBe(B);

    // Choosing the monitor that went away keeps the pause; choosing the console's ends it there.
    act(() => result.current.setSelectedMonitor(B));
    expect(paused()).toBe(B);
    act(() => result.current.setSelectedMonitor(A));
    await later(1000);
    expect(paused()).toBeNull();
    expect(slidesOn().at(-1)).toBe(`UM@${A}`);
    // The operator's choice stands: a projector plugged in later does not take it.
    monitors = screens(A, B);
    await later(MONITOR_POLL_MS);
    expect(selected()).toBe(A);

    // The projection paused for the projector, then another one on another port.
    act(() => chooseMonitor(B));
    await later(1000);
    monitors = screens(A);
    await later(2 * MONITOR_POLL_MS);
    expect(paused()).toBe(B);
    monitors = screens(A, C);
    await later(MONITOR_POLL_MS);
    await later(1000);
    expect(selected()).toBe(C);
    expect(slidesOn().at(-1)).toBe(`UM@${C}`);
  });
});

// The back end hides the window when its monitor goes ("projection-paused")
// and puts it back when the monitor returns ("projection-resumed"): the
// console follows its word at once, without the two reads of its own polls.
describe("the back end's word on a monitor that went and came back", () => {
  const hidden = () => fake.answer("plugin:window|is_visible", (args: { label: string }) => args.label === "main");
  const backEndPauses = () => act(() => fake.emitNative("projection-paused", { monitor: B }));
  const backEndResumes = (shown = true) => act(() => fake.emitNative("projection-resumed", { monitor: B, shown }));
  // Holds every answer of get_monitors until released.
  const deferredMonitors = () => {
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    fake.answer("get_monitors", async () => {
      await gate;
      return monitors;
    });
    return {
      release: () => {
        fake.answer("get_monitors", () => monitors);
        release();
      },
    };
  };
  const windowWork = () => [
    ...fake.callsOf("plugin:window|destroy"),
    ...fake.callsOf("reset_projection_window"),
    ...fake.callsOf("plugin:webview|create_webview_window").slice(1),
  ];

  it.each([
    { name: "one drop-out shorter than a read", flaps: 1 },
    { name: "several in a row", flaps: 4 },
  ])("$name: paused at once, back on the same window, what changed meanwhile sent once", async ({ flaps }) => {
    await startOwner();
    await f5();
    for (let i = 0; i < flaps; i++) {
      hidden();
      backEndPauses();
      expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, pausedMonitor: B });
      if (i === 0) {
        await act(async () => {
          nextSlide("songs", B);
          await lastSendResult();
        });
      }
      backEndResumes();
      expect(paused()).toBeNull();
      await later(50);
    }
    await later(2 * MONITOR_POLL_MS);
    expect(paused()).toBeNull();
    expect(selected()).toBe(B);
    expect(slidesOn().filter((s) => s !== `UM@${B}`).every((s) => s === `DOIS@${B}`)).toBe(true);
    expect(slidesOn().at(-1)).toBe(`DOIS@${B}`);
    expect(windowWork()).toEqual([]);
    expect(fake.callsOf("plugin:window|hide")).toEqual([]);
  });

  // The back end restores what it holds; everything the operator did during
  // the pause reaches it then and there, so the projector never shows an
  // older slide first, and a freeze holds the newest one.
  it.each([
    {
      name: "a step, then a freeze: the stepped slide comes back frozen",
      before: [] as string[],
      during: ["step", "freeze"],
      frozen: true,
    },
    { name: "frozen before, then unfrozen and a step: the newest comes back", before: ["freeze"], during: ["freeze", "step"], frozen: false },
    { name: "two steps", before: [] as string[], during: ["step", "step"], frozen: false },
  ])("$name, and nothing is sent after the return", async ({ before, during, frozen }) => {
    await startOwner();
    await f5();
    const act1 = async (what: string) =>
      act(async () => {
        if (what === "freeze") toggleFreezeForTab("songs");
        else nextSlide("songs", B);
        await vi.advanceTimersByTimeAsync(100);
        await lastSendResult();
      });
    for (const what of before) await act1(what);
    hidden();
    monitors = screens(A);
    backEndPauses();
    for (const what of during) await act1(what);
    const index = useSongStore.getState().activeSlideIndex;
    const newest = ["UM", "DOIS", "TRÊS"][index];
    // The back end holds the newest slide before the monitor is back.
    expect(slidesOn().at(-1)).toBe(`${newest}@${B}`);
    const sentBefore = fake.calls.length;
    monitors = screens(A, B);
    backEndResumes();
    act(() => fake.emitNative("monitors-changed", {}));
    await later(2 * MONITOR_POLL_MS);
    expect(fake.calls.slice(sentBefore).filter((c) => c.cmd === "project_slide")).toEqual([]);
    expect(useProjectionStore.getState().isFrozen).toBe(frozen);
    if (frozen) expect(useProjectionStore.getState().frozenContent?.content).toBe(newest);
    expect(windowWork()).toEqual([]);
  });

  // A read of the window system's list can fall inside a drop-out of a
  // fraction of a second: a poll, or a second "monitors-changed" for the same
  // drop-out. Neither may send the projection to the third monitor.
  // The operator's projector B, and a stage monitor C also connected.
  const projectingBesideC = async () => {
    monitors = screens(A, B, C);
    await startOwner();
    act(() => chooseMonitor(B));
    await f5();
  };
  const projectorDropsOut = () => {
    hidden();
    monitors = screens(A, C);
    backEndPauses();
    act(() => fake.emitNative("monitors-changed", {}));
  };

  it.each([
    { name: "one read inside it", second: null },
    { name: "the poll falls inside it", second: "poll" },
    { name: "a second monitors-changed comes inside it", second: "event" },
  ])("a 150 ms drop-out with a third monitor connected, $name: the projection stays", async ({ second }) => {
    await projectingBesideC();
    // Just before the next poll, or well after it.
    await later(second === "poll" ? MONITOR_POLL_MS - 1000 - 60 : 500);
    projectorDropsOut();
    await later(50);
    if (second === "event") act(() => fake.emitNative("monitors-changed", {}));
    await later(60);
    monitors = screens(A, B, C);
    backEndResumes();
    act(() => fake.emitNative("monitors-changed", {}));
    await later(2 * MONITOR_POLL_MS);
    expect(selected()).toBe(B);
    expect(slidesOn().every((s) => s.endsWith(`@${B}`))).toBe(true);
    expect(windowWork()).toEqual([]);
  });

  it("a projector gone for longer moves the projection to the free monitor, and back to the projector when it returns", async () => {
    await projectingBesideC();
    projectorDropsOut();
    await later(MOVE_AFTER_MS - 200);
    expect(paused()).toBe(B);
    await later(400);
    expect(paused()).toBeNull();
    expect(selected()).toBe(C);
    expect(slidesOn().at(-1)).toBe(`UM@${C}`);
    // Back: the operator's projector takes it again, with the same window.
    fake.answer("plugin:window|is_visible", () => true);
    monitors = screens(A, B, C);
    act(() => fake.emitNative("monitors-changed", {}));
    await later(1000);
    expect(selected()).toBe(B);
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(true);
    expect(slidesOn().at(-1)).toBe(`UM@${B}`);
    expect(windowWork()).toEqual([]);
    // Another monitor that appears afterwards takes nothing.
    monitors = screens(A, B, C);
    await later(2 * MONITOR_POLL_MS);
    expect(selected()).toBe(B);
  });

  it("Escape right after the return hides at once", async () => {
    const unlisten = installProjectionEscape();
    await startOwner();
    await f5();
    hidden();
    monitors = screens(A);
    backEndPauses();
    await act(async () => {
      nextSlide("songs", B);
      await vi.advanceTimersByTimeAsync(100);
    });
    // A loaded machine: the window system answers slowly.
    const slow = deferredMonitors();
    monitors = screens(A, B);
    const sentBefore = fake.calls.length;
    backEndResumes();
    await later(10);
    act(() => fake.emitNative("projection-key-press", { key: "Escape" }, "projection"));
    await later(50);
    const after = fake.calls.slice(sentBefore).map((c) => c.cmd);
    expect(after).toContain("close_projection");
    slow.release();
    await later(1000);
    const all = fake.calls.slice(sentBefore).map((c) => c.cmd);
    expect(all.slice(all.indexOf("close_projection")).filter((c) => c.startsWith("project_"))).toEqual([]);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    unlisten();
  });

  it("a frozen song stays frozen on the returned projector, and unfreezing builds nothing", async () => {
    await startOwner();
    await f5();
    act(() => toggleFreezeForTab("songs"));
    hidden();
    monitors = screens(A);
    backEndPauses();
    act(() => fake.emitNative("monitors-changed", {}));
    await later(2 * MONITOR_POLL_MS);
    monitors = screens(A, B);
    backEndResumes();
    act(() => fake.emitNative("monitors-changed", {}));
    await later(1000);
    expect(useProjectionStore.getState()).toMatchObject({ isFrozen: true, pausedMonitor: null, isProjecting: true });
    expect(slidesOn()).toEqual([`UM@${B}`]);
    act(() => toggleFreezeForTab("songs"));
    await later(1000);
    expect(windowWork()).toEqual([]);
  });

  it("a step between the back end's hide and the console's pause keeps the parked window and reports nothing", async () => {
    await startOwner();
    await f5();
    hidden();
    monitors = screens(A);
    let ok: boolean | undefined;
    await act(async () => {
      nextSlide("songs", B);
      await vi.advanceTimersByTimeAsync(500);
      ok = await lastSendResult();
    });
    expect(ok).toBe(true);
    expect(windowWork()).toEqual([]);
    expect(fake.callsOf("track_event").filter((e) => String(e.payload).includes("desconectado"))).toEqual([]);
    backEndPauses();
    monitors = screens(A, B);
    backEndResumes();
    await later(1000);
    expect(slidesOn().at(-1)).toBe(`DOIS@${B}`);
    expect(windowWork()).toEqual([]);
  });

  it("F5 just before the unplug: a paused projection that comes back with its monitor", async () => {
    await startOwner();
    await settled(() => prewarmProjectionWindow(selected()));
    let ok: boolean | undefined;
    await act(async () => {
      const start = startProjection("songs", selectedMonitorName());
      hidden();
      monitors = screens(A);
      fake.emitNative("projection-paused", { monitor: B });
      await vi.advanceTimersByTimeAsync(1000);
      ok = await start;
    });
    expect(ok).toBe(true);
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, pausedMonitor: B });
    monitors = screens(A, B);
    backEndResumes(false);
    await later(1000);
    expect(paused()).toBeNull();
    expect(slidesOn().at(-1)).toBe(`UM@${B}`);
    expect(windowWork()).toEqual([]);
  });
});

describe("a monitor that appears while a projection is on a projector", () => {
  it("does not take it; the selection moves for the next start", async () => {
    monitors = screens(A, B);
    useUiStore.setState({ lastProjectedMonitor: C });
    await startOwner();
    expect(selected()).toBe(B);
    await f5();
    monitors = screens(A, B, C);
    act(() => fake.emitNative("monitors-changed", {}));
    await later(2 * MONITOR_POLL_MS);
    expect(selected()).toBe(B);
    expect(slidesOn().every((s) => s.endsWith(`@${B}`))).toBe(true);
    await settled(() => stopProjection());
    await later(MONITOR_POLL_MS);
    expect(selected()).toBe(C);
  });
});
