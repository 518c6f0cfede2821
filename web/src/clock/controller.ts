// The clock's one-second ticker and its watchers. The clock sends project_slide
// itself, once a second, instead of going through the slide send queue.
import { commands } from "../bridge";
import { reportError } from "../diagnostics";
import { useUiStore } from "../frame";
import {
  closeProjection,
  ensureProjectionWindow,
  isMonitorGone,
  registerOwnProjection,
  registerReprojection,
  registerScreenOwner,
  sendsHeldByPause,
  takeScreen,
  useProjectionStore,
  watchForClose,
} from "../projection";
import { useSettingsStore } from "../settings";
import { timerFieldsOf, timerValueOf, useClockStore } from "./clockStore";
import {
  CLOCK_STYLE_KEYS,
  clockSlideArgs,
  countdownTick,
  formatClock,
  delayToNextSecond,
  formatTime,
  isZero,
  tickSecond,
  totalSeconds,
  withDecrementedField,
  withIncrementedField,
  withTypedField,
  type ClockMode,
  type ClockStyle,
  type TimerFieldName,
  type TimerValue,
} from "./model";

export const TICK_MS = 1000;
export const REPEAT_DELAY_MS = 400;
export const REPEAT_EVERY_MS = 150;

interface ClockModule {
  // Cancels the running ticker (the clock's chain of timeouts or the countdown's interval).
  interval: (() => void) | null;
  styleWatcher: (() => void) | null;
  style: ClockStyle | null;
  projectionWatcher: (() => void) | null;
  wasProjecting: boolean;
  // The wall-clock moment the countdown reaches zero; moved on resume.
  deadline: number;
  windowGeneration: number;
}

const clock: ClockModule = {
  interval: null,
  styleWatcher: null,
  style: null,
  projectionWatcher: null,
  wasProjecting: false,
  deadline: 0,
  windowGeneration: 0,
};

function styleNow(): ClockStyle {
  const s = useSettingsStore.getState() as unknown as ClockStyle;
  return Object.fromEntries(CLOCK_STYLE_KEYS.map((k) => [k, s[k]])) as unknown as ClockStyle;
}

function monitorNow(): string {
  return useUiStore.getState().selectedMonitor ?? "";
}

function cancelInterval(): void {
  clock.interval?.();
  clock.interval = null;
}

function every(ms: number, action: () => void): () => void {
  const id = setInterval(action, ms);
  return () => clearInterval(id);
}

/**
 * Sends the time at each boundary of the wall clock's seconds, so the projected
 * clock turns over with the second itself. Each tick schedules the next from
 * the clock, so late timers never add up to a drift.
 */
function tickOnEachSecond(): () => void {
  let id: ReturnType<typeof setTimeout>;
  const schedule = (shown: number) => {
    id = setTimeout(() => {
      const second = tickSecond(Date.now());
      sendClockSlide(formatClock(new Date(second)), false);
      schedule(second);
    }, delayToNextSecond(shown, Date.now()));
  };
  schedule(Math.floor(Date.now() / 1000) * 1000);
  return () => clearTimeout(id);
}

function setProjecting(on: boolean): void {
  // Directly: the clock owns the projection, not a tab's slide list. Its tab is
  // the projected one, so going back to it from the settings asks nothing.
  useProjectionStore.setState({ isProjecting: on, projectingTab: on ? "clock" : null });
}

export function sendClockSlide(text: string, isFinished: boolean): void {
  takeScreen("clock");
  // Paused on the console's own finding: nothing is sent, so nothing is shown
  // nor remembered as the projection's monitor; the resume sends the time
  // again. On the back end's word each tick goes on to the back end, which
  // keeps the newest for the monitor's return.
  if (sendsHeldByPause()) return;
  commands.project_slide(clockSlideArgs(monitorNow(), text, isFinished, styleNow())).catch((error) => {
    console.error("Erro ao projetar relógio:", error);
    reportError("clock.project", error);
  });
}

function resend(): void {
  const s = useClockStore.getState();
  if (s.clockProjectionMode === "clock") sendClockSlide(formatClock(new Date()), false);
  else sendClockSlide(formatTime(s.timerHours, s.timerMinutes, s.timerSeconds), s.timerFinished);
}

function startStyleWatcher(): void {
  if (clock.styleWatcher) return;
  clock.style = styleNow();
  clock.styleWatcher = useSettingsStore.subscribe(() => {
    if (!useClockStore.getState().isProjectingClock) return;
    const next = styleNow();
    if (CLOCK_STYLE_KEYS.every((k) => next[k] === clock.style?.[k])) return;
    clock.style = next;
    resend();
  });
}

function stopWatchers(): void {
  clock.styleWatcher?.();
  clock.styleWatcher = null;
  clock.windowGeneration++;
}

/**
 * The projection was stopped elsewhere (or its window went away): stop ticking
 * without closing anything. Installed once and kept for the page's life.
 */
export function installClockWatchers(): void {
  if (clock.projectionWatcher) return;
  clock.wasProjecting = useProjectionStore.getState().isProjecting;
  clock.projectionWatcher = useProjectionStore.subscribe((s) => {
    const was = clock.wasProjecting;
    clock.wasProjecting = s.isProjecting;
    if (was && !s.isProjecting && useClockStore.getState().isProjectingClock) {
      cancelInterval();
      stopWatchers();
      useClockStore.setState({ isProjectingClock: false, timerRunning: false, timerPaused: false });
    }
  });
}

/**
 * Makes sure a projection window stands on `monitor`, then runs `then`: the
 * clock sends its slides itself, and without a window they would show nothing.
 * While paused there is no monitor to stand on: the resume comes back here.
 */
function ensureClockWindow(monitor: string, then?: () => void): void {
  if (useProjectionStore.getState().pausedMonitor !== null) return;
  const generation = clock.windowGeneration;
  const closed = watchForClose();
  ensureProjectionWindow(monitor).then(
    () => {
      if (generation === clock.windowGeneration && !closed()) then?.();
    },
    (error) => {
      // A monitor that is merely gone pauses the clock; its return projects it again.
      if (generation !== clock.windowGeneration || isMonitorGone(error)) return;
      console.error("Erro ao projetar relógio:", error);
      reportError("clock.project", error);
      // No window, nothing on screen: the panel, the tab guard and the phones must not say otherwise.
      haltClockProjection();
      setProjecting(false);
    },
  );
}

export function startClockProjection(): void {
  installClockWatchers();
  cancelInterval();
  useClockStore.setState({ isProjectingClock: true, clockProjectionMode: "clock" });
  setProjecting(true);
  startStyleWatcher();
  ensureClockWindow(monitorNow());
  sendClockSlide(formatClock(new Date()), false);
  clock.interval = tickOnEachSecond();
}

function tick(): void {
  const s = useClockStore.getState();
  if (s.timerPaused) return;
  const current = timerValueOf(s);
  if (isZero(current)) return;
  const next = countdownTick(current, clock.deadline, Date.now());
  const finished = isZero(next);
  useClockStore.setState({ ...timerFieldsOf(next), timerFinished: finished, timerRunning: !finished });
  sendClockSlide(formatTime(next.hours, next.minutes, next.seconds), finished);
  if (finished) cancelInterval();
}

export function startTimerProjection(hours: number, minutes: number, seconds: number): void {
  const value: TimerValue = { hours, minutes, seconds };
  if (isZero(value)) return;
  installClockWatchers();
  cancelInterval();
  useClockStore.setState({
    isProjectingClock: true,
    clockProjectionMode: "timer",
    ...timerFieldsOf(value),
    timerRunning: true,
    timerPaused: false,
    timerFinished: false,
    timerInitial: value,
  });
  setProjecting(true);
  startStyleWatcher();
  ensureClockWindow(monitorNow());
  sendClockSlide(formatTime(hours, minutes, seconds), false);
  clock.deadline = Date.now() + totalSeconds(value) * 1000;
  clock.interval = every(TICK_MS, tick);
}

export function pauseTimer(): void {
  useClockStore.setState({ timerPaused: true });
}

export function resumeTimer(): void {
  const s = useClockStore.getState();
  // The next tick of the running schedule takes the next second off.
  clock.deadline = Date.now() + totalSeconds(timerValueOf(s)) * 1000;
  useClockStore.setState({ timerPaused: false });
}

export function resetTimer(): void {
  const { hours, minutes, seconds } = useClockStore.getState().timerInitial;
  startTimerProjection(hours, minutes, seconds);
}

export function haltClockProjection(): void {
  cancelInterval();
  stopWatchers();
  useClockStore.setState({ isProjectingClock: false, timerRunning: false, timerPaused: false });
}

// The slideshow taking the screen halts the clock; its window stays for the slideshow.
registerScreenOwner("clock", ["slideshow"], haltClockProjection);
// A resume or a move of the monitor: the window there, then the time (a
// finished countdown ticks no more, so waiting for the next tick is not enough).
registerReprojection("clock", (monitor) => {
  if (useClockStore.getState().isProjectingClock) ensureClockWindow(monitor, resend);
});
// While the clock projects, the projection's stop closes the clock, and no slide is projected.
registerOwnProjection("clock", {
  isOn: () => useClockStore.getState().isProjectingClock,
  close: () => stopClockProjection(),
});

export function stopClockProjection(): void {
  haltClockProjection();
  setProjecting(false);
  closeProjection().catch((error) => {
    console.error("Erro ao fechar projeção:", error);
    reportError("clock.closeProjection", error);
  });
}

export function setClockProjectionMode(mode: ClockMode): void {
  const s = useClockStore.getState();
  if (s.clockProjectionMode === mode) return;
  cancelInterval();
  if (s.isProjectingClock) {
    stopWatchers();
    useClockStore.setState({ isProjectingClock: false });
    setProjecting(false);
    closeProjection().catch(() => {});
  }
  useClockStore.setState({
    clockProjectionMode: mode,
    ...timerFieldsOf({ hours: 0, minutes: 0, seconds: 0 }),
    timerRunning: false,
    timerPaused: false,
    timerFinished: false,
  });
}

function editTimer(edit: (v: TimerValue) => TimerValue): void {
  const s = useClockStore.getState();
  if (s.timerRunning) return;
  useClockStore.setState({ ...timerFieldsOf(edit(timerValueOf(s))), timerFinished: false });
}

export function setTimerField(field: TimerFieldName, value: number): void {
  editTimer((v) => withTypedField(v, field, value));
}

export function incrementTimerField(field: TimerFieldName): void {
  editTimer((v) => withIncrementedField(v, field));
}

export function decrementTimerField(field: TimerFieldName): void {
  editTimer((v) => withDecrementedField(v, field));
}

/** Press and hold: after 400 ms the action repeats every 150 ms until cancelled. */
export function startRepeat(action: () => void): () => void {
  let every: ReturnType<typeof setInterval> | null = null;
  const wait = setTimeout(() => {
    every = setInterval(action, REPEAT_EVERY_MS);
  }, REPEAT_DELAY_MS);
  return () => {
    clearTimeout(wait);
    if (every !== null) clearInterval(every);
  };
}

/** For tests: forgets the ticker and the watchers. */
export function resetClockModule(): void {
  cancelInterval();
  stopWatchers();
  clock.projectionWatcher?.();
  clock.projectionWatcher = null;
  clock.style = null;
}
