// Projection: the console's controls and send queue, the window manager, and
// the page of the projection window.
export { useProjectionStore } from "./projectionStore";
export { registerScreenOwner, takeScreen } from "./screenOwner";
export type { ScreenOwner } from "./screenOwner";
export type { FrozenContent, ProjectionState } from "./projectionStore";
export {
  clearSentKey,
  currentProjectionTab,
  followSettingsChange,
  lastSendResult,
  nextSlide,
  pauseProjectionFor,
  prevSlide,
  resetSendQueue,
  resumeProjectionOn,
  selectSlide,
  selectedMonitorName,
  selectionOfTab,
  startProjection,
  stopProjection,
  toggleFreezeForTab,
} from "./controls";
export type { Selection, StepResult, TabGroup } from "./controls";
export {
  ensureProjectionWindow,
  prewarmProjectionWindow,
  resetWindowManager,
  sendToProjectionWindow,
} from "./windowManager";
export {
  BIBLE_COLLECTION,
  buildSlidePayload,
  buildSlides,
  highlightInText,
  isBibleItem,
  songDisplayName,
} from "./slideModel";
export type { SlideItem, SlidePayload } from "./slideModel";
export { useMonitors } from "./useMonitors";
export { useProjectionControls } from "./useProjectionControls";
export { useSubtitleFontSize } from "./useSubtitleFontSize";
export { ProjectionView, CLOCK_POSITIONS, backgroundUrlOf } from "./ProjectionView";
export { ProjectionPanel } from "./panel/ProjectionPanel";
export { MonitorPicker } from "./panel/MonitorPicker";
export { fitFrame, payloadOfSlide } from "./panel/model";
export { useMeasuredSize } from "./panel/useMeasuredSize";
