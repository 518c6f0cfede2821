// Projection: the console's controls and send queue, the window manager, and
// the page of the projection window.
export { useProjectionStore } from "./projectionStore";
export type { FrozenContent, ProjectionState } from "./projectionStore";
export {
  clearSentKey,
  currentProjectionTab,
  followSettingsChange,
  nextSlide,
  prevSlide,
  selectSlide,
  selectedMonitorName,
  startProjection,
  stopProjection,
  toggleFreezeForTab,
} from "./controls";
export type { StepResult, TabGroup } from "./controls";
export { ensureProjectionWindow, prewarmProjectionWindow } from "./windowManager";
export { BIBLE_COLLECTION, highlightInText, isBibleItem, songDisplayName } from "./slideModel";
export type { SlideItem } from "./slideModel";
export { useMonitors } from "./useMonitors";
export { useProjectionControls } from "./useProjectionControls";
export { useSubtitleFontSize } from "./useSubtitleFontSize";
export { ProjectionView, CLOCK_POSITIONS, backgroundUrlOf } from "./ProjectionView";
export { ProjectionPanel } from "./panel/ProjectionPanel";
export { MonitorPicker } from "./panel/MonitorPicker";
export { fitFrame } from "./panel/model";
export { useMeasuredSize } from "./panel/useMeasuredSize";
