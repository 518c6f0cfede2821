import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge } from "../bridge/fake";
import { ClockScreen } from "./ClockScreen";
import { useClockStore } from "./clockStore";
import { resetClockModule, setTimerField } from "./controller";

const INITIAL_CLOCK = useClockStore.getState();

beforeEach(() => {
  createFakeBridge().answer("get_monitors", () => []);
  useClockStore.setState({ ...INITIAL_CLOCK, clockProjectionMode: "timer" }, true);
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  resetClockModule();
  vi.useRealTimers();
});

const seconds = () => useClockStore.getState().timerSeconds;

describe("press and hold on the timer's buttons", () => {
  it("ends when the held button turns disabled, though no pointer event reaches it", () => {
    useClockStore.setState({ timerSeconds: 3 });
    render(<ClockScreen />);
    const down = screen.getByRole("button", { name: "Diminuir Segundos" });
    fireEvent.pointerDown(down);
    act(() => void vi.advanceTimersByTime(1000));
    expect(seconds()).toBe(0);
    expect(down).toHaveProperty("disabled", true);
    act(() => setTimerField("seconds", 30));
    act(() => void vi.advanceTimersByTime(1000));
    expect(seconds()).toBe(30);
  });

  it("ends on a release anywhere in the window", () => {
    render(<ClockScreen />);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Aumentar Segundos" }));
    act(() => void vi.advanceTimersByTime(700));
    const held = seconds();
    expect(held).toBeGreaterThan(1);
    fireEvent.pointerUp(document.body);
    act(() => void vi.advanceTimersByTime(1000));
    expect(seconds()).toBe(held);
  });
});
