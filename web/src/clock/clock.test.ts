import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { answerProjectionWindows, testMonitor } from "../testing/projection";
import { resetErrorReports } from "../diagnostics";
import { useUiStore } from "../frame";
import {
  backEndResumed,
  installMonitorFollow,
  pauseProjectionFor,
  resetWindowManager,
  resumeProjectionOn,
  useProjectionStore,
} from "../projection";
import { INITIAL_SETTINGS, useSettingsStore } from "../settings";
import { useClockStore } from "./clockStore";
import {
  decrementTimerField,
  haltClockProjection,
  incrementTimerField,
  pauseTimer,
  resetClockModule,
  resumeTimer,
  setClockProjectionMode,
  setTimerField,
  startClockProjection,
  startRepeat,
  startTimerProjection,
} from "./controller";
import {
  clockSlideArgs,
  countdownTick,
  formatClock,
  formatTime,
  withIncrementedField,
  withTypedField,
  type TimerValue,
} from "./model";

const v = (hours: number, minutes: number, seconds: number): TimerValue => ({ hours, minutes, seconds });
const INITIAL_CLOCK = useClockStore.getState();

let fake: FakeBridge;
let stopFollow: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 17, 9, 5, 7, 0));
  fake = createFakeBridge();
  fake.answer("get_monitors", () => [testMonitor("HDMI-1")]);
  answerProjectionWindows(fake);
  fake.answer("plugin:window|outer_position", () => ({ x: 0, y: 0 }));
  resetErrorReports();
  useSettingsStore.setState(INITIAL_SETTINGS);
  useClockStore.setState(INITIAL_CLOCK, true);
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, projectingTab: null, pausedMonitor: null });
  useUiStore.setState({ selectedMonitor: "HDMI-1" });
  resetWindowManager();
  // The console follows the selected monitor once for all owners of the screen.
  stopFollow = installMonitorFollow();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  stopFollow();
  resetClockModule();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const sent = () => fake.callsOf("project_slide").map((a) => [a.content, a.isFinished]);

describe("texts", () => {
  it.each([
    [0, 0, 3, "00:03"],
    [0, 65, 0, "65:00"],
    [1, 0, 0, "01:00:00"],
    [123, 4, 5, "123:04:05"],
  ])("formatTime(%i, %i, %i) = %s", (h, m, s, text) => expect(formatTime(h, m, s)).toBe(text));

  it("formatClock pads each part of the local 24-hour time", () => {
    expect(formatClock(new Date(2026, 0, 2, 21, 3, 9))).toBe("21:03:09");
    expect(formatClock(new Date(2026, 0, 2, 0, 0, 0))).toBe("00:00:00");
  });

  it("builds the clock slide's arguments from the style", () => {
    const style = { clockFont: "Inter", clockSize: 120, clockColor: "#ff0000", clockBgColor: "#000000", clockBackground: "", clockPosition: "top-left" };
    expect(clockSlideArgs("HDMI-1", "12:00:00", true, style)).toEqual({
      monitor: "HDMI-1",
      title: "",
      content: "12:00:00",
      background: null,
      itemType: "clock",
      titleColor: "#ffffff",
      lyricsColor: "#ff0000",
      titleFont: "Inter",
      lyricsFont: "Inter",
      titleSize: 120,
      lyricsSize: 120,
      titleWeight: "bold",
      lyricsWeight: "bold",
      projectionMode: "default",
      isFinished: true,
      clockBgColor: "#000000",
      clockBackground: null,
      clockPosition: "top-left",
    });
    expect(clockSlideArgs("", "x", false, { ...style, clockBackground: "/d/relogio.png" }).clockBackground).toBe("/d/relogio.png");
  });
});

describe("timer arithmetic", () => {
  it.each([
    ["typed minutes carry into hours", v(0, 0, 0), "minutes", 75, v(1, 15, 0)],
    ["typed seconds carry minutes without a further carry", v(0, 50, 0), "seconds", 900, v(0, 65, 0)],
    ["typed seconds carry whole hours", v(0, 0, 0), "seconds", 3725, v(1, 2, 5)],
    ["a negative value is 0", v(2, 3, 4), "hours", -5, v(0, 3, 4)],
    ["a negative second is 0", v(2, 3, 4), "seconds", -5, v(2, 3, 0)],
  ] as const)("%s", (_, from, field, value, to) => expect(withTypedField(from, field, value)).toEqual(to));

  it.each([
    ["seconds", v(0, 0, 58), v(0, 0, 59)],
    ["seconds", v(0, 0, 59), v(0, 1, 0)],
    ["seconds", v(0, 59, 59), v(1, 0, 0)],
    ["minutes", v(0, 59, 10), v(1, 0, 10)],
    ["minutes", v(0, 65, 0), v(1, 6, 0)],
    ["hours", v(99, 0, 0), v(100, 0, 0)],
  ] as const)("+ on %s: %j → %j", (field, from, to) => expect(withIncrementedField(from, field)).toEqual(to));

  it("- floors at 0 without borrowing", () => {
    useClockStore.setState({ timerHours: 1, timerMinutes: 0, timerSeconds: 0 });
    decrementTimerField("minutes");
    decrementTimerField("hours");
    decrementTimerField("hours");
    const s = useClockStore.getState();
    expect([s.timerHours, s.timerMinutes, s.timerSeconds]).toEqual([0, 0, 0]);
  });

  it("a late tick catches up with the deadline; an early one takes one second", () => {
    const deadline = 10_000;
    expect(countdownTick(v(0, 0, 10), deadline, 1_000)).toEqual(v(0, 0, 9));
    expect(countdownTick(v(0, 0, 10), deadline, 3_400)).toEqual(v(0, 0, 7));
    expect(countdownTick(v(0, 0, 10), deadline, 500)).toEqual(v(0, 0, 9));
    expect(countdownTick(v(0, 0, 2), deadline, 60_000)).toEqual(v(0, 0, 0));
    expect(countdownTick(v(0, 65, 0), 3_900_000, 1_000)).toEqual(v(0, 64, 59));
  });

  it("edits are ignored while running and clear the finished flag otherwise", () => {
    useClockStore.setState({ timerRunning: true, timerSeconds: 5 });
    incrementTimerField("seconds");
    setTimerField("minutes", 3);
    expect(useClockStore.getState().timerSeconds).toBe(5);
    useClockStore.setState({ timerRunning: false, timerFinished: true });
    incrementTimerField("seconds");
    expect(useClockStore.getState()).toMatchObject({ timerSeconds: 6, timerFinished: false });
  });
});

describe("countdown", () => {
  it("(0,0,3) sends 00:03, 00:02, 00:01, 00:00 finished, then nothing", async () => {
    startTimerProjection(0, 0, 3);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sent()).toEqual([["00:03", false], ["00:02", false], ["00:01", false], ["00:00", true]]);
    expect(useClockStore.getState()).toMatchObject({ timerFinished: true, timerRunning: false, isProjectingClock: true });
    expect(fake.callsOf("project_slide")[0]).toMatchObject({ monitor: "HDMI-1", itemType: "clock", title: "" });
  });

  it("(0,0,0) changes nothing", () => {
    startTimerProjection(0, 0, 0);
    expect(useClockStore.getState()).toEqual(INITIAL_CLOCK);
    expect(sent()).toEqual([]);
  });

  it("1 h counts 01:00:00 then 59:59", async () => {
    startTimerProjection(1, 0, 0);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent().map(([t]) => t)).toEqual(["01:00:00", "59:59", "59:58"]);
  });

  it("pause sends nothing and loses no time; resume continues from the paused value", async () => {
    startTimerProjection(0, 1, 0);
    await vi.advanceTimersByTimeAsync(2000);
    pauseTimer();
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent().map(([t]) => t)).toEqual(["01:00", "00:59", "00:58"]);
    expect(useClockStore.getState()).toMatchObject({ timerRunning: true, timerPaused: true, timerSeconds: 58 });
    resumeTimer();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent().map(([t]) => t)).toEqual(["01:00", "00:59", "00:58", "00:57"]);
  });

  it("a throttled tick never makes it run slow", async () => {
    startTimerProjection(0, 0, 10);
    // The page was throttled: three seconds pass before the next tick comes.
    vi.setSystemTime(Date.now() + 3000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent().map(([t]) => t)).toEqual(["00:10", "00:06"]);
  });

  it("reset starts again from the initial value; stop keeps the fields", async () => {
    startTimerProjection(0, 0, 30);
    await vi.advanceTimersByTimeAsync(3000);
    haltClockProjection();
    expect(useClockStore.getState()).toMatchObject({ timerSeconds: 27, timerRunning: false, isProjectingClock: false });
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent()).toHaveLength(4);
    useClockStore.getState().setTimerRunning(false);
    const { resetTimer } = await import("./controller");
    resetTimer();
    expect(sent().at(-1)).toEqual(["00:30", false]);
  });
});

describe("clock", () => {
  it("sends the time each second and resends at once when a style value changes", async () => {
    startClockProjection();
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent()).toEqual([["09:05:07", false], ["09:05:08", false], ["09:05:09", false]]);
    useSettingsStore.setState({ clockColor: "#00ff00" });
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ content: "09:05:09", lyricsColor: "#00ff00" });
    useSettingsStore.setState({ songTitleColor: "#123456" });
    expect(sent()).toHaveLength(4);
  });

  it("started mid-second, turns over on each second's boundary; a late tick shows its own second", async () => {
    vi.setSystemTime(new Date(2026, 11, 17, 9, 5, 7, 400));
    const at: [number, string][] = [];
    fake.answer("project_slide", (args) => {
      at.push([new Date().getMilliseconds(), args.content as string]);
      return null;
    });
    startClockProjection();
    await vi.advanceTimersByTimeAsync(600);
    expect(at).toEqual([[400, "09:05:07"], [0, "09:05:08"]]);
    // The timer comes 300 ms late: that second's text, and the next back on the boundary.
    vi.setSystemTime(Date.now() + 300);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(700);
    expect(at.slice(2)).toEqual([[300, "09:05:09"], [0, "09:05:10"]]);
    // A timer that fires a few ms early belongs to the second about to begin.
    vi.setSystemTime(Date.now() - 5);
    await vi.advanceTimersByTimeAsync(1000);
    expect(at.at(-1)).toEqual([995, "09:05:11"]);
    await vi.advanceTimersByTimeAsync(1005);
    expect(at.at(-1)).toEqual([0, "09:05:12"]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(new Set(at.slice(5).map(([ms]) => ms))).toEqual(new Set([0]));
  });

  it("the projection stopped elsewhere halts the clock without closing", async () => {
    startClockProjection();
    await vi.advanceTimersByTimeAsync(0);
    const closes = fake.callsOf("close_projection").length;
    useProjectionStore.setState({ isProjecting: false });
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent()).toHaveLength(1);
    expect(useClockStore.getState().isProjectingClock).toBe(false);
    expect(fake.callsOf("close_projection").length).toBe(closes);
  });

  it("switching to the timer closes the projection and zeroes the fields; the same mode does nothing", async () => {
    useClockStore.setState({ timerMinutes: 4 });
    setClockProjectionMode("clock");
    expect(useClockStore.getState().timerMinutes).toBe(4);
    startClockProjection();
    setClockProjectionMode("timer");
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent()).toHaveLength(1);
    expect(fake.callsOf("close_projection")).toHaveLength(1);
    expect(useClockStore.getState()).toMatchObject({ clockProjectionMode: "timer", timerMinutes: 0, isProjectingClock: false });
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });

  it("makes sure the window stands on the monitor at start and when the monitor changes", async () => {
    startClockProjection();
    await vi.advanceTimersByTimeAsync(100);
    const created = fake.callsOf("plugin:webview|create_webview_window").length;
    expect(created).toBeGreaterThan(0);
    fake.answer("plugin:webview|create_webview_window", () => {
      throw "sem janela";
    });
    fake.windows.clear();
    fake.answer("get_monitors", () => [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920)]);
    useUiStore.setState({ selectedMonitor: "HDMI-2" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(useClockStore.getState().isProjectingClock).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    const reports = fake.callsOf("track_event").map((e) => JSON.parse(e.payload as string).source);
    expect(reports).toContain("clock.project");
  });

  it.each([
    { name: "the clock", start: () => startClockProjection(), again: "09:05:14" },
    { name: "the finished countdown", start: () => startTimerProjection(0, 0, 2), again: "00:00" },
  ])("$name sends nothing while paused by the console's own reads, and is shown again on the returning monitor", async ({ start, again }) => {
    fake.answer("get_monitors", () => [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920)]);
    useUiStore.setState({ selectedMonitor: "HDMI-2" });
    start();
    await vi.advanceTimersByTimeAsync(2500);
    const before = sent().length;
    // The projector went away with only the console's monitor left; the console hid the window.
    pauseProjectionFor("HDMI-2");
    fake.answer("plugin:window|is_visible", (args: { label: string }) => args.label !== "projection");
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent()).toHaveLength(before);
    const windowsBefore = fake.callsOf("plugin:webview|create_webview_window").length;
    resumeProjectionOn("HDMI-2");
    await vi.advanceTimersByTimeAsync(300);
    // Its window, page loaded, is moved there rather than built again.
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(windowsBefore);
    expect(fake.callsOf("plugin:window|destroy")).toEqual([]);
    // Sent again at once: a finished countdown ticks no more.
    expect(sent()).toHaveLength(before + 1);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ monitor: "HDMI-2", content: again });
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, pausedMonitor: null });
  });

  // The back end hid the window and keeps what it is sent: each tick reaches
  // it during the pause, so what it restores on the return is the newest
  // time, and the console sends nothing more for the return itself.
  it.each([
    { name: "the clock", start: () => startClockProjection(), during: ["09:05:10", "09:05:11", "09:05:12", "09:05:13", "09:05:14"] },
    { name: "the countdown", start: () => startTimerProjection(0, 0, 9), during: ["00:06", "00:05", "00:04", "00:03", "00:02"] },
  ])("$name reaches the back end during its pause, and its restore needs nothing more", async ({ start, during }) => {
    fake.answer("get_monitors", () => [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920)]);
    useUiStore.setState({ selectedMonitor: "HDMI-2" });
    start();
    await vi.advanceTimersByTimeAsync(2500);
    const before = sent().length;
    pauseProjectionFor("HDMI-2", true);
    fake.answer("get_monitors", () => [testMonitor("HDMI-1")]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent().slice(before).map(([content]) => content)).toEqual(during);
    expect(fake.callsOf("project_slide").slice(before).every((a) => a.monitor === "HDMI-2")).toBe(true);
    fake.answer("get_monitors", () => [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920)]);
    const calls = fake.calls.length;
    backEndResumed("HDMI-2", true);
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.calls.slice(calls).map((c) => c.cmd)).toEqual([]);
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, pausedMonitor: null });
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(1);
  });

  // Resumed on another monitor: a tick for it can reach the back end before
  // the console's move, and the back end moves the parked window there and
  // shows it. The console, which looked at the window just before, keeps it.
  it("a tick that overtakes the console's move to another monitor keeps the window the back end moved and showed", async () => {
    const monitors = [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920), testMonitor("DP-1", 3840)];
    fake.answer("get_monitors", () => monitors);
    let at = { x: 1920, y: 0 };
    let shown = true;
    let overtaken = false;
    fake.answer("plugin:window|is_visible", (args: { label: string }) => args.label !== "projection" || shown);
    fake.answer("plugin:window|outer_position", (args: { label: string }) => {
      if (args.label !== "projection") return { x: 0, y: 0 };
      const seen = at;
      if (overtaken) {
        // The back end heard the tick between this look and the console's next one.
        overtaken = false;
        at = { x: 3840, y: 0 };
        shown = true;
      }
      return seen;
    });
    useUiStore.setState({ selectedMonitor: "HDMI-2" });
    startClockProjection();
    await vi.advanceTimersByTimeAsync(1500);
    const created = fake.callsOf("plugin:webview|create_webview_window").length;
    pauseProjectionFor("HDMI-2", true);
    shown = false;
    await vi.advanceTimersByTimeAsync(3000);
    overtaken = true;
    resumeProjectionOn("DP-1");
    await vi.advanceTimersByTimeAsync(1500);
    expect(fake.callsOf("plugin:window|destroy")).toEqual([]);
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(created);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ monitor: "DP-1" });
  });

  it.each([
    ["clock", () => startClockProjection()],
    ["timer", () => startTimerProjection(0, 1, 0)],
  ])("the %s whose window cannot be made says nothing is projected", async (_mode, start) => {
    fake.answer("plugin:webview|create_webview_window", () => {
      throw "sem janela";
    });
    start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(useClockStore.getState()).toMatchObject({ isProjectingClock: false, timerRunning: false });
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });
});

describe("press and hold", () => {
  it("repeats every 150 ms from the 400 ms mark until cancelled", () => {
    const action = vi.fn();
    const cancel = startRepeat(action);
    vi.advanceTimersByTime(399);
    expect(action).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    expect(action).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(600);
    expect(action).toHaveBeenCalledTimes(4);
    cancel();
    vi.advanceTimersByTime(1000);
    expect(action).toHaveBeenCalledTimes(4);
  });
});
