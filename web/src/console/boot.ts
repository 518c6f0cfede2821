// The boot run of the console page: once per page load, shared by every mount of App.
import { commands } from "../bridge";
import { trackEvent, reportError } from "../diagnostics";
import { useUiStore } from "../frame";
import { installSlideshowWatchers } from "../gallery";
import { installProjectionEscape, prewarmProjectionWindow, startMonitorOwner, stopMonitorOwner } from "../projection";
import { APP_VERSION } from "../version";
import { useAppInitStore } from "./appInitStore";

let bootRun: Promise<void> | null = null;

export function boot(): Promise<void> {
  if (!bootRun) {
    trackEvent("boot.start", { app_version: APP_VERSION });
    bootRun = (async () => {
      installSlideshowWatchers();
      installProjectionEscape();
      await useAppInitStore.getState().initializeStore();
      // The monitor owner needs the remembered monitor from the settings; the
      // window is prepared where it decided.
      await startMonitorOwner();
      await prewarmProjectionWindow(useUiStore.getState().selectedMonitor);
      trackEvent("boot.completed", { app_version: APP_VERSION });
    })().catch((thrown: unknown) => {
      bootRun = null;
      const error = thrown instanceof Error ? thrown : new Error(String(thrown));
      reportError("boot.bootstrap", error);
      commands
        .report_boot_error({ phase: "bootstrap", message: error.message, stack: error.stack ?? null })
        .catch(() => {});
      throw error;
    });
  }
  return bootRun;
}

/** Forgets the boot run (tests). */
export function resetBoot(): void {
  bootRun = null;
  stopMonitorOwner();
}
