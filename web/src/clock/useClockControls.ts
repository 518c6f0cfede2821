// Binds the clock store and the clock module to the clock screen.
import { useEffect } from "react";
import { useClockStore } from "./clockStore";
import {
  decrementTimerField,
  incrementTimerField,
  installClockWatchers,
  pauseTimer,
  resetTimer,
  resumeTimer,
  setClockProjectionMode,
  setTimerField,
  startClockProjection,
  startTimerProjection,
  stopClockProjection,
} from "./controller";
import { formatTime } from "./model";

export function useClockControls() {
  useEffect(installClockWatchers, []);
  const mode = useClockStore((s) => s.clockProjectionMode);
  const hours = useClockStore((s) => s.timerHours);
  const minutes = useClockStore((s) => s.timerMinutes);
  const seconds = useClockStore((s) => s.timerSeconds);
  const isRunning = useClockStore((s) => s.timerRunning);
  const isPaused = useClockStore((s) => s.timerPaused);
  const isFinished = useClockStore((s) => s.timerFinished);
  const isProjectingClock = useClockStore((s) => s.isProjectingClock);
  return {
    mode,
    hours,
    minutes,
    seconds,
    isRunning,
    isPaused,
    isFinished,
    isProjectingClock,
    formattedTime: formatTime(hours, minutes, seconds),
    setMode: setClockProjectionMode,
    increment: incrementTimerField,
    decrement: decrementTimerField,
    setField: setTimerField,
    start: () => {
      const s = useClockStore.getState();
      startTimerProjection(s.timerHours, s.timerMinutes, s.timerSeconds);
    },
    pause: pauseTimer,
    resume: resumeTimer,
    reset: resetTimer,
    startClockProjection,
    stopProjection: stopClockProjection,
  };
}
