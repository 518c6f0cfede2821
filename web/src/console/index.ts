// The console page: boot, frame, boot-error screen and the end-to-end test hook.
export { App } from "./App";
export { ErrorBoundary } from "./ErrorBoundary";
export { ThemeApplier } from "./ThemeApplier";
export { installConsoleTestHook } from "./testHook";
export { listenSpikeTicks } from "./spikeTicks";
export { useAppInitStore } from "./appInitStore";
export type { AppInitState } from "./appInitStore";
