// Usage telemetry, the action log and error reports of the console; the
// crash-report dialog; links into the user guide. A sink: it imports no
// feature, so that every folder may report through it.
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
export { useGuideMenuListener } from "./useGuideMenuListener";
export { crashDialogDrawn, resetCrashReport, useCrashReportStore } from "./crashReport";
export type { CrashReportState } from "./crashReport";
export { useCrashReport } from "./useCrashReport";
export { CrashReportDialog, localTime } from "./CrashReportDialog";
export type { CrashReportDialogProps } from "./CrashReportDialog";
