// The clock tab: the wall clock and the countdown, projected once a second.
export { useClockStore } from "./clockStore";
export type { ClockState } from "./clockStore";
export {
  haltClockProjection,
  installClockWatchers,
  startClockProjection,
  startTimerProjection,
  stopClockProjection,
} from "./controller";
export { formatClock, formatTime } from "./model";
export { useClockControls } from "./useClockControls";
export { ClockScreen } from "./ClockScreen";
