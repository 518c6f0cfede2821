export { useClockStore } from "./clockStore";
export type { ClockState } from "./clockStore";
