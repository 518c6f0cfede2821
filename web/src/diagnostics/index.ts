// Usage telemetry, the action log and error reports of the console.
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
