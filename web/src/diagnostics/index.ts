// Usage telemetry, the action log and error reports of the console; the
// crash-report and feedback dialogs; links into the user guide.
export {
  ERROR_REPORT_MAX_KEYS,
  ERROR_REPORT_WINDOW_MS,
  logAction,
  reportError,
  resetErrorReports,
  saveSetting,
  trackEvent,
  useTelemetry,
} from "./reporting";
export { GUIDE_HOME_URL, GUIDE_SECTIONS, guideSectionUrl, openGuide } from "./guide";
export type { GuideSection } from "./guide";
export { GuideHelpButton } from "./GuideHelpButton";
export { useGuideMenuListener } from "./useGuideMenuListener";
export { crashDialogDrawn, resetCrashReport, useCrashReportStore } from "./crashReport";
export type { CrashReportState } from "./crashReport";
export { useCrashReport } from "./useCrashReport";
export { CrashReportDialog, localTime } from "./CrashReportDialog";
export type { CrashReportDialogProps } from "./CrashReportDialog";
export {
  CONTACT_EMAIL_MAX,
  isValidContactEmail,
  openFeedback,
  resetFeedback,
  useFeedbackStore,
} from "./feedback";
export type { FeedbackState } from "./feedback";
export { useFeedback } from "./useFeedback";
export type { UseFeedback } from "./useFeedback";
export { FeedbackDialog } from "./FeedbackDialog";
