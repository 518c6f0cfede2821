// Projection's core: who holds the screen, the send queue and the controls of
// the projected slide, the window manager, the previews' model and the page of
// the projection window. It imports no feature: the songs and the Bible
// register their selection, the clock and the slideshow how they stop.
export { useProjectionStore } from "./projectionStore";
export { registerOwnProjection, registerReprojection, registerScreenOwner, takeScreen } from "./screenOwner";
export type { ScreenOwner } from "./screenOwner";
export type { FrozenContent, ProjectionState } from "./projectionStore";
export {
  backEndResumed,
  clearSentKey,
  closeEndsProjection,
  closeProjection,
  currentProjectionTab,
  followEditedSelection,
  followSettingsChange,
  installMonitorFollow,
  installProjectionEscape,
  lastSendResult,
  nextSlide,
  pauseProjectionFor,
  registerSelection,
  prevSlide,
  projectionClosed,
  resetSendQueue,
  resumeProjectionOn,
  selectSlide,
  selectedMonitorName,
  selectionOfTab,
  sendSlide,
  sendsHeldByPause,
  sendSlideIfChanged,
  startProjection,
  stopProjection,
  tabGroup,
  toggleFreezeForTab,
  watchForClose,
} from "./controls";
export type { Selection, StepResult, TabGroup } from "./controls";
export {
  ensureProjectionWindow,
  isMonitorGone,
  prewarmProjectionWindow,
  resetProjectionMonitor,
  resetWindowManager,
  sendToProjectionWindow,
} from "./windowManager";
export {
  BIBLE_COLLECTION,
  buildSlidePayload,
  buildSlides,
  highlightInHtml,
  highlightInText,
  isBibleItem,
  slideTitle,
  songDisplayName,
} from "./slideModel";
export type { SlideItem, SlidePayload } from "./slideModel";
export { chooseMonitor, startMonitorOwner, stopMonitorOwner } from "./monitorOwner";
export { useMonitors } from "./useMonitors";
export { useSlideSettings } from "./useSlideSettings";
export { useSubtitleFontSize } from "./useSubtitleFontSize";
export { ProjectionView, CLOCK_POSITIONS, backgroundUrlOf } from "./ProjectionView";
export { MonitorPicker, PausedNotice, monitorOptions } from "./panel/MonitorPicker";
export {
  activeAreas,
  counterOf,
  fitFrame,
  frozenPreviewPayload,
  isSubtitleLook,
  mainPreviewDrawing,
  missingVerseText,
  payloadOfSlide,
  previewFrame,
  previewPlan,
  progressOf,
  slideCountText,
  slideLabel,
  songPageUrl,
  withoutScheme,
} from "./panel/model";
export type { ActiveAreas, Size } from "./panel/model";
export { useMeasuredSize } from "./panel/useMeasuredSize";
