// The boot run of the console page: once per page load, shared by every mount of App.
import { trackEvent, reportError } from "../diagnostics";
import { useUiStore } from "../frame";
import { prewarmProjectionWindow } from "../projection";
import { APP_VERSION } from "../version";
import { useAppInitStore } from "./appInitStore";

let bootRun: Promise<void> | null = null;

export function boot(): Promise<void> {
  if (!bootRun) {
    trackEvent("boot.start", { app_version: APP_VERSION });
    bootRun = (async () => {
      await useAppInitStore.getState().initializeStore();
      await prewarmProjectionWindow(useUiStore.getState().lastProjectedMonitor ?? undefined);
      trackEvent("boot.completed", { app_version: APP_VERSION });
    })().catch((error) => {
      bootRun = null;
      reportError("boot.bootstrap", error);
      throw error;
    });
  }
  return bootRun;
}
