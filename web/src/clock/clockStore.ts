// The clock store: what the clock screen shows and what the clock projects.
import { create } from "zustand";
import type { ClockMode, TimerValue } from "./model";

export interface ClockState {
  isProjectingClock: boolean;
  clockProjectionMode: ClockMode;
  timerHours: number;
  timerMinutes: number;
  timerSeconds: number;
  timerRunning: boolean;
  timerPaused: boolean;
  timerFinished: boolean;
  timerInitial: TimerValue;
  setIsProjectingClock: (on: boolean) => void;
  setClockProjectionMode: (mode: ClockMode) => void;
  setTimerHours: (n: number) => void;
  setTimerMinutes: (n: number) => void;
  setTimerSeconds: (n: number) => void;
  setTimerRunning: (on: boolean) => void;
  setTimerPaused: (on: boolean) => void;
  setTimerFinished: (on: boolean) => void;
  setTimerInitial: (v: TimerValue) => void;
}

export const useClockStore = create<ClockState>()((set) => ({
  isProjectingClock: false,
  clockProjectionMode: "clock",
  timerHours: 0,
  timerMinutes: 0,
  timerSeconds: 0,
  timerRunning: false,
  timerPaused: false,
  timerFinished: false,
  timerInitial: { hours: 0, minutes: 0, seconds: 0 },
  setIsProjectingClock: (isProjectingClock) => set({ isProjectingClock }),
  setClockProjectionMode: (clockProjectionMode) => set({ clockProjectionMode }),
  setTimerHours: (timerHours) => set({ timerHours }),
  setTimerMinutes: (timerMinutes) => set({ timerMinutes }),
  setTimerSeconds: (timerSeconds) => set({ timerSeconds }),
  setTimerRunning: (timerRunning) => set({ timerRunning }),
  setTimerPaused: (timerPaused) => set({ timerPaused }),
  setTimerFinished: (timerFinished) => set({ timerFinished }),
  setTimerInitial: (timerInitial) => set({ timerInitial }),
}));

export function timerValueOf(s: ClockState): TimerValue {
  return { hours: s.timerHours, minutes: s.timerMinutes, seconds: s.timerSeconds };
}

export function timerFieldsOf(v: TimerValue) {
  return { timerHours: v.hours, timerMinutes: v.minutes, timerSeconds: v.seconds };
}
