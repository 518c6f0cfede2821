// The four reporting helpers every console screen uses. None of them waits for
// the native side and none lets a failure reach the caller.
import { useEffect } from "react";
import { commands, errorMessageOf } from "../bridge";
import { APP_VERSION } from "../version";

export const ERROR_REPORT_WINDOW_MS = 300_000;
export const ERROR_REPORT_MAX_KEYS = 500;

const jsonOrNull = (value: unknown) => (value === undefined ? null : JSON.stringify(value));

export function trackEvent(eventType: string, payload?: Record<string, unknown>): void {
  commands.track_event({ eventType, payload: jsonOrNull(payload) }).catch(() => {});
}

export function logAction(action: string, details?: Record<string, unknown>): void {
  commands.log_action({ action, details: jsonOrNull(details) }).catch(() => {});
}

// source|message → time of the last report, in insertion order.
const reported = new Map<string, number>();

/** Sends the "error" event, at most once per source and message every five minutes. */
export function reportError(source: string, error: unknown, extra?: Record<string, unknown>, now = Date.now()): void {
  const message = errorMessageOf(error);
  const key = `${source}|${message}`;
  const last = reported.get(key);
  if (last !== undefined && now - last < ERROR_REPORT_WINDOW_MS) return;
  if (reported.size >= ERROR_REPORT_MAX_KEYS) {
    for (const [k, t] of reported) if (now - t >= ERROR_REPORT_WINDOW_MS) reported.delete(k);
    if (reported.size >= ERROR_REPORT_MAX_KEYS) {
      const first = reported.keys().next();
      if (!first.done) reported.delete(first.value);
    }
  }
  // A key already present keeps its place in the insertion order.
  reported.set(key, now);
  trackEvent("error", { source, message, ...extra });
}

/** Forgets every reported key (tests). */
export function resetErrorReports(): void {
  reported.clear();
}

export function saveSetting(key: string, value: string): void {
  commands.save_setting({ key, value }).catch((error) => {
    console.error(`Erro ao salvar setting ${key}:`, error);
    reportError("store.saveSetting", error);
  });
  logAction("change_setting", { key });
}

let appOpenedTracked = false;

/** Mounted once by the console: tracks the opening and flushes telemetry when the network returns. */
export function useTelemetry() {
  useEffect(() => {
    if (!appOpenedTracked) {
      appOpenedTracked = true;
      trackEvent("app_opened", { app_version: APP_VERSION });
    }
    const onOnline = () => {
      commands.flush_telemetry().catch(() => {});
    };
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, []);
  return { trackEvent };
}
