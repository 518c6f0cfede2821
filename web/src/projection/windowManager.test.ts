import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { EMPTY_PAYLOAD, type MonitorInfo } from "../slides";
import { answerProjectionWindows } from "../testing/projection";
import {
  ensureProjectionWindow,
  PROJECTION_LABEL,
  prewarmProjectionWindow,
  resetProjectionMonitor,
  resetWindowManager,
  waitForProjectionReady,
  windowManagerState,
} from "./windowManager";

const monitor = (name: string, x: number): MonitorInfo => ({
  name,
  label: `${name} (1920x1080)`,
  width: 1920,
  height: 1080,
  scale_factor: 1,
  position_x: x,
  position_y: 0,
});

let fake: FakeBridge;

beforeEach(() => {
  fake = createFakeBridge();
  fake.answer("get_monitors", () => [monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
  fake.answer("project_slide", () => null);
  fake.answer("plugin:window|outer_position", () => ({ x: 0, y: 0 }));
  resetWindowManager();
  resetErrorReports();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("prewarm", () => {
  const cases = [
    // Prepared on the monitor that the console (at 0, 0) does not stand on.
    { name: "window still there when its page is ready", destroyedWhileLoading: false, emptySlides: 1, cached: "HDMI-2" },
    // The console's monitor change resets (destroys) the window while its page loads.
    { name: "window destroyed while its page loaded", destroyedWhileLoading: true, emptySlides: 0, cached: "" },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      fake.answer("plugin:webview|create_webview_window", (args) => {
        const label = (args.options as { label: string }).label;
        fake.windows.add(label);
        setTimeout(() => {
          if (c.destroyedWhileLoading) fake.windows.delete(label);
          fake.emitNative("projection-ready", {});
        }, 0);
        return null;
      });
      await prewarmProjectionWindow(null);
      const empty = fake.callsOf("project_slide").filter((a) => a.itemType === "empty");
      expect(empty, c.name).toHaveLength(c.emptySlides);
      expect(windowManagerState().cachedMonitor, c.name).toBe(c.cached);
    });
  }

  it("after a prewarmed window was destroyed, the next start creates one on the chosen monitor", async () => {
    let created = 0;
    fake.answer("plugin:webview|create_webview_window", (args) => {
      const options = args.options as { label: string; x: number };
      fake.windows.add(options.label);
      const first = created++ === 0;
      setTimeout(() => {
        if (first) fake.windows.delete(options.label);
        fake.emitNative("projection-ready", {});
      }, 0);
      return null;
    });
    await prewarmProjectionWindow(null);
    await ensureProjectionWindow("HDMI-1");
    const creations = fake.callsOf("plugin:webview|create_webview_window").map((a) => (a.options as { x: number }).x);
    expect(creations).toEqual([1920, 0]);
    expect(fake.windows.has(PROJECTION_LABEL)).toBe(true);
    // Nothing told the back end that a window stands on the first monitor.
    expect(fake.callsOf("project_slide")).toHaveLength(0);
  });
});

describe("where the window goes", () => {
  it.each([
    { name: "no monitor named, console on the first", last: null, consoleX: 100, x: 1920 },
    { name: "no monitor named, console on the second", last: null, consoleX: 2000, x: 0 },
    { name: "the monitor owner's choice is taken, even the console's (the operator picked it)", last: "HDMI-1", consoleX: 100, x: 0 },
    { name: "a named monitor that is gone: the one without the console", last: "DP-9", consoleX: 100, x: 1920 },
  ])("prewarm: $name", async ({ last, consoleX, x }) => {
    fake.answer("plugin:window|outer_position", (args) => (args.label === "main" ? { x: consoleX, y: 50 } : { x: 0, y: 0 }));
    fake.answer("plugin:window|inner_size", () => ({ width: 1200, height: 800 }));
    answerProjectionWindows(fake);
    await prewarmProjectionWindow(last);
    expect(fake.callsOf("plugin:webview|create_webview_window").map((a) => (a.options as { x: number }).x)).toEqual([x]);
  });

  it("prewarm: a slide stored while the page loaded (the clock's first tick) is not replaced by the empty one", async () => {
    fake.answer("get_current_slide", () => ({ ...EMPTY_PAYLOAD, item_type: "clock", content: "10:00:00" }));
    answerProjectionWindows(fake);
    await prewarmProjectionWindow(null);
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(1);
    expect(fake.callsOf("project_slide")).toEqual([]);
  });

  it("a send for a monitor that is gone creates no window on another one", async () => {
    answerProjectionWindows(fake);
    await expect(ensureProjectionWindow("DP-9")).rejects.toThrow("[projection] Monitor de projeção desconectado: DP-9");
    expect(fake.callsOf("plugin:webview|create_webview_window")).toEqual([]);
  });
});

describe("waiting for ready", () => {
  it("ends at once when the awaited window is forgotten, instead of at its time-out", async () => {
    vi.useFakeTimers();
    try {
      const outcome = waitForProjectionReady(8000).then(
        () => "ready",
        (error: Error) => error.message,
      );
      resetProjectionMonitor();
      await vi.advanceTimersByTimeAsync(0);
      await expect(outcome).resolves.toBe("projection ready timeout");
      // The fresh signal still settles on the next "projection-ready".
      const next = waitForProjectionReady(8000);
      fake.emitNative("projection-ready", {});
      await vi.advanceTimersByTimeAsync(0);
      await expect(next).resolves.toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });
});
