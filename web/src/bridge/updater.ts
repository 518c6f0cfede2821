import { invoke } from "./invoke";
import { listen, type UpdaterDownloadEvent } from "./events";

/** An update the shell's stable-channel updater found; `rid` names it for the install. */
export interface StableUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** Asks the shell's updater for a newer stable release; null when there is none. */
export function checkStableUpdate(): Promise<StableUpdate | null> {
  return invoke<StableUpdate | null>("plugin:updater|check");
}

/**
 * Downloads and installs a found stable update, handing each Started/Progress/Finished
 * report to `onEvent`; resolves once installed (a restart runs it).
 */
export async function downloadAndInstallStable(
  update: StableUpdate,
  onEvent: (event: UpdaterDownloadEvent) => void,
  options: { signal?: AbortSignal } = {},
): Promise<void> {
  const stop = listen("updater-download-event", onEvent, options);
  try {
    await invoke<null>("plugin:updater|download_and_install", { rid: update.rid });
  } finally {
    stop();
  }
}
