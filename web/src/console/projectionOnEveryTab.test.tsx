// What every tab of the console shares about the projection: the notice of a
// paused projection, and Escape pressed on the projection window.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { haltClockProjection, useClockStore } from "../clock";
import { resetErrorReports } from "../diagnostics";
import { useUiStore, type Tab } from "../frame";
import { useProjectionStore } from "../projection";
import type { MonitorInfo } from "../slides";
import { answerWindowsWithConsoleAt, testMonitor } from "../testing/projection";
import { App, resetSplash } from "./App";
import { useAppInitStore } from "./appInitStore";
import { resetBoot } from "./boot";

const INITIAL_CLOCK = useClockStore.getState();
const A = testMonitor("HDMI-1", 0);
const B = testMonitor("HDMI-2", 1920);

let fake: FakeBridge;
let monitors: MonitorInfo[];

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  fake = createFakeBridge();
  monitors = [A, B];
  fake.answer("get_monitors", () => monitors);
  answerWindowsWithConsoleAt(fake, 300);
  resetBoot();
  resetSplash();
  resetErrorReports();
  useAppInitStore.setState({ isInitialized: false, isLoading: false });
  useClockStore.setState(INITIAL_CLOCK, true);
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, projectingTab: null, pausedMonitor: null });
  useUiStore.setState({ activeTab: "songs", availableMonitors: [], selectedMonitor: null, lastProjectedMonitor: null, hasManuallyChangedMonitor: false });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  resetBoot();
  haltClockProjection();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function openConsole(): Promise<void> {
  render(<App />);
  await vi.waitFor(() => expect(screen.getByRole("navigation", { name: "Navegação" })).toBeTruthy());
  await act(async () => {
    await vi.advanceTimersByTimeAsync(600);
  });
}

const openTab = (tab: Tab) => act(() => useUiStore.getState().setActiveTab(tab));

describe("the pause notice", () => {
  it.each(["songs", "bible", "gallery", "clock"] as const)("shows on the %s tab, with the monitor that went away", async (tab) => {
    // Only the console's monitor is left, so nothing resumes the projection meanwhile.
    monitors = [A];
    await openConsole();
    openTab(tab);
    act(() => {
      useUiStore.setState({ selectedMonitor: B.name });
      useProjectionStore.setState({ isProjecting: true, pausedMonitor: B.name });
    });
    expect(screen.getByTestId("projection-paused").textContent).toContain("(HDMI-2) foi desconectado");
    const picker = screen.getAllByRole("combobox").find((s) => (s as HTMLSelectElement).value === B.name);
    expect(picker, "a monitor choice showing the monitor that went away").toBeTruthy();
  });

  // Only what will come back is waited for: a projection on screen when the
  // monitor went, or a start made during the pause; "Parar" ends the wait.
  it.each([
    { name: "projecting when the projector went, then Parar", projecting: true, stop: true, start: false, notice: [true, false] },
    { name: "nothing projected when the projector went", projecting: false, stop: false, start: false, notice: [false, false] },
    { name: "nothing projected, then F5 during the pause", projecting: false, stop: false, start: true, notice: [false, true] },
  ])("$name", async ({ projecting, stop, start, notice }) => {
    await openConsole();
    openTab("songs");
    act(() => {
      useUiStore.setState({ selectedMonitor: B.name });
      useProjectionStore.setState({ isProjecting: projecting, projectingTab: projecting ? "songs" : null });
    });
    monitors = [A];
    act(() => fake.emitNative("projection-paused", { monitor: B.name }));
    expect(useProjectionStore.getState().pausedMonitor).toBe(B.name);
    expect(screen.queryByTestId("projection-paused") !== null).toBe(notice[0]);
    if (stop) fireEvent.click(screen.getByRole("button", { name: /Parar/ }));
    if (start) act(() => useProjectionStore.getState().setIsProjecting(true));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(screen.queryByTestId("projection-paused") !== null).toBe(notice[1]);
  });
});

describe("Escape on the projection window", () => {
  const escape = () => act(() => fake.emitNative("projection-key-press", { key: "Escape" }, "projection"));

  it("stops the clock on the clock tab", async () => {
    await openConsole();
    openTab("clock");
    fireEvent.click(screen.getByRole("button", { name: "Projetar" }));
    expect(useClockStore.getState().isProjectingClock).toBe(true);
    escape();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(useClockStore.getState().isProjectingClock).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(fake.callsOf("close_projection")).toHaveLength(1);
  });

  it.each(["settings", "gallery", "songs"] as const)("stops what is projected, once, on the %s tab", async (tab) => {
    await openConsole();
    openTab(tab);
    act(() => useProjectionStore.setState({ isProjecting: true, projectingTab: "songs" }));
    escape();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(fake.callsOf("close_projection")).toHaveLength(1);
  });
});
