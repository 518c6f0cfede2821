// The clock's pure parts: the texts, the timer arithmetic and the slide arguments.
import type { ProjectSlideArgs } from "../bridge";

export type ClockMode = "clock" | "timer";
export type TimerFieldName = "hours" | "minutes" | "seconds";

export interface TimerValue {
  hours: number;
  minutes: number;
  seconds: number;
}

export interface ClockStyle {
  clockFont: string;
  clockSize: number;
  clockColor: string;
  clockBgColor: string;
  clockBackground: string;
  clockPosition: string;
}

export const CLOCK_STYLE_KEYS: (keyof ClockStyle)[] = [
  "clockFont",
  "clockSize",
  "clockColor",
  "clockBgColor",
  "clockBackground",
  "clockPosition",
];

const pad = (n: number) => String(n).padStart(2, "0");

export function formatTime(hours: number, minutes: number, seconds: number): string {
  return hours > 0 ? `${pad(hours)}:${pad(minutes)}:${pad(seconds)}` : `${pad(minutes)}:${pad(seconds)}`;
}

export function formatClock(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// Timers may fire a little before the moment asked for; a tick that early
// belongs to the second about to begin.
const EARLY_TICK_MS = 20;

/** The wall-clock second (ms since the epoch) a clock tick at `now` shows. */
export function tickSecond(now: number): number {
  return Math.floor((now + EARLY_TICK_MS) / 1000) * 1000;
}

/** How long after `now` the tick for the second after `shown` is due. */
export function delayToNextSecond(shown: number, now: number): number {
  return Math.max(0, shown + 1000 - now);
}

export function totalSeconds(v: TimerValue): number {
  return v.hours * 3600 + v.minutes * 60 + v.seconds;
}

export function isZero(v: TimerValue): boolean {
  return v.hours === 0 && v.minutes === 0 && v.seconds === 0;
}

/** One second less, borrowing from the larger units; zero stays zero. */
export function oneSecondLess(v: TimerValue): TimerValue {
  if (isZero(v)) return v;
  let { hours, minutes, seconds } = v;
  seconds -= 1;
  if (seconds < 0) {
    seconds = 59;
    minutes -= 1;
    if (minutes < 0) {
      minutes = 59;
      hours -= 1;
    }
  }
  return { hours, minutes, seconds };
}

/**
 * The value a tick shows: one second less, or more when the tick came late, so
 * the count keeps to its deadline; an early tick still takes one second off.
 */
export function countdownTick(v: TimerValue, deadlineMs: number, nowMs: number): TimerValue {
  const due = Math.max(0, Math.round((deadlineMs - nowMs) / 1000));
  let steps = Math.max(1, totalSeconds(v) - due);
  let next = v;
  while (steps-- > 0 && !isZero(next)) next = oneSecondLess(next);
  return next;
}

/** Typed input for one field, with the carry of whole minutes and hours. */
export function withTypedField(v: TimerValue, field: TimerFieldName, value: number): TimerValue {
  const n = Math.max(0, Math.trunc(value));
  if (field === "hours") return { ...v, hours: n };
  if (field === "minutes") return { ...v, hours: v.hours + Math.floor(n / 60), minutes: n % 60 };
  const carried = Math.floor(n / 60);
  return {
    hours: v.hours + Math.floor(carried / 60),
    minutes: v.minutes + (carried % 60),
    seconds: n % 60,
  };
}

/** "+" on a field: seconds and minutes roll over into the next unit. */
export function withIncrementedField(v: TimerValue, field: TimerFieldName): TimerValue {
  if (field === "hours") return { ...v, hours: v.hours + 1 };
  if (field === "minutes") return addMinute(v);
  if (v.seconds >= 59) return { ...addMinute(v), seconds: 0 };
  return { ...v, seconds: v.seconds + 1 };
}

// Minutes above 59 (left by a typed carry) fold into hours, so 65 + 1 is 1 h 06.
function addMinute(v: TimerValue): TimerValue {
  const minutes = v.minutes + 1;
  return { ...v, hours: v.hours + Math.floor(minutes / 60), minutes: minutes % 60 };
}

export function withDecrementedField(v: TimerValue, field: TimerFieldName): TimerValue {
  return { ...v, [field]: Math.max(0, v[field] - 1) };
}

/** The arguments of one clock slide. */
export function clockSlideArgs(monitor: string, text: string, isFinished: boolean, style: ClockStyle): ProjectSlideArgs {
  return {
    monitor,
    title: "",
    content: text,
    background: null,
    itemType: "clock",
    titleColor: "#ffffff",
    lyricsColor: style.clockColor,
    titleFont: style.clockFont,
    lyricsFont: style.clockFont,
    titleSize: style.clockSize,
    lyricsSize: style.clockSize,
    titleWeight: "bold",
    lyricsWeight: "bold",
    projectionMode: "default",
    isFinished,
    clockBgColor: style.clockBgColor,
    clockBackground: style.clockBackground === "" ? null : style.clockBackground,
    clockPosition: style.clockPosition,
  };
}
