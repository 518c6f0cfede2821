// The update checks and the install. The store is shared by every banner and
// screen; the found update lives in module state, one per page.
import {
  checkStableUpdate,
  commands,
  downloadAndInstallStable,
  exit,
  listen,
  restart,
  type StableUpdate,
} from "../bridge";
import { reportError } from "../diagnostics";
import { useSettingsStore } from "../settings";
import {
  ARTIFACTS,
  artifactUrls,
  installFailureText,
  isBusyStatus,
  isSkewWrong,
  QUIT_DELAY_MS,
  RESTART_DELAY_MS,
  TEXTS,
  type UpdateChannel,
} from "./model";
import { resetUpdateStore, useUpdateStore } from "./updateStore";

/** One user of the updater: its own in-flight mark and the listener of its running download. */
export interface UpdaterInstance {
  inFlight: boolean;
  download: AbortController | null;
}

export const newInstance = (): UpdaterInstance => ({ inFlight: false, download: null });

export type ShowSuccess = ((text: string) => void) | undefined;

let foundChannel: UpdateChannel | null = null;
let stableUpdate: StableUpdate | null = null;
let platform: Promise<string> | null = null;
let foundThisPage = false;

/** Forgets the found update and the platform (tests). */
export function resetUpdater(): void {
  foundChannel = null;
  stableUpdate = null;
  platform = null;
  foundThisPage = false;
  resetUpdateStore();
}

const store = () => useUpdateStore.getState();
export const isBusy = () => isBusyStatus(store().updateStatus);
const settingChannel = (): UpdateChannel => (useSettingsStore.getState().betaChannel ? "beta" : "stable");

function forgetFound(): void {
  foundChannel = null;
  stableUpdate = null;
}

async function isOnline(): Promise<boolean> {
  try {
    return (await commands.check_connectivity()) === true;
  } catch {
    return false;
  }
}

/** Shows the wrong-clock error when the computer's clock is off by a day or more; says whether it did. */
export async function checkClock(): Promise<boolean> {
  let skew: unknown;
  try {
    skew = await commands.get_clock_skew_secs();
  } catch {
    return false;
  }
  if (!isSkewWrong(skew)) return false;
  store().setUpdateError(TEXTS.clock, "clock");
  store().setUpdateStatus("error");
  return true;
}

/** Looks for a newer version on the chosen channel; a missing beta manifest leaves it to the stable one. */
async function findUpdate(channel: UpdateChannel): Promise<string | null> {
  if (channel === "beta") {
    const beta = await commands.check_channel_update({ channel: "beta" });
    if (beta.manifestFound) {
      stableUpdate = null;
      foundChannel = beta.version ? "beta" : null;
      return beta.version ?? null;
    }
  }
  const update = await checkStableUpdate();
  stableUpdate = update;
  foundChannel = update ? "stable" : null;
  return update?.version ?? null;
}

async function runCheck(channel: UpdateChannel): Promise<"found" | "none"> {
  const version = await findUpdate(channel);
  if (!version) return "none";
  foundThisPage = true;
  store().setUpdateVersion(version);
  return "found";
}

/** A run of the scheduled checker; automatic failures stay silent except a wrong clock. */
export async function scheduledCheck(checker: UpdaterInstance): Promise<void> {
  // A download or install under way keeps the banner and its progress.
  if (isBusy()) return;
  if (!(await isOnline())) {
    if (!isBusy()) await checkClock();
    return;
  }
  if (checker.inFlight || isBusy()) return;
  checker.inFlight = true;
  const channel = settingChannel();
  store().setUpdateStatus("checking");
  try {
    const found = await runCheck(channel);
    if (!isBusy()) store().setUpdateStatus(found === "found" ? "available" : "idle");
  } catch (error) {
    reportError("updater.check", error, { channel });
    if (!isBusy() && !(await checkClock()) && !isBusy()) {
      store().setUpdateStatus(foundThisPage ? "available" : "idle");
    }
  } finally {
    checker.inFlight = false;
  }
}

/** The checker's answer to a change of the beta channel after start-up. */
export function betaChannelChanged(checker: UpdaterInstance): void {
  if (isBusy()) return;
  forgetFound();
  store().setUpdateVersion(null);
  store().setUpdateStatus("idle");
  void scheduledCheck(checker);
}

/** The manual check ("Verificar Agora"). */
export async function checkForUpdate(instance: UpdaterInstance, showSuccess: ShowSuccess): Promise<void> {
  if (!(await isOnline())) {
    await checkClock();
    return;
  }
  if (instance.inFlight) return;
  instance.inFlight = true;
  const channel = settingChannel();
  store().setUpdateStatus("checking");
  try {
    if ((await runCheck(channel)) === "found") {
      store().setUpdateStatus("available");
    } else {
      store().setUpdateStatus("idle");
      showSuccess?.(TEXTS.upToDate);
    }
  } catch (error) {
    reportError("updater.check", error, { channel });
    if (!(await checkClock())) {
      store().setUpdateError(null);
      store().setUpdateStatus("error");
    }
  } finally {
    instance.inFlight = false;
  }
}

const platformId = () => (platform ??= commands.get_platform().catch((error) => {
  platform = null;
  throw error;
}));

/** Runs one of the program's download commands with its progress copied into the store. */
async function withProgress<T>(instance: UpdaterInstance, download: () => Promise<T>): Promise<T> {
  const controller = new AbortController();
  instance.download = controller;
  listen("update-download-progress", ({ downloaded, total }) => store().setUpdateProgress({ downloaded, total }), {
    signal: controller.signal,
  });
  try {
    return await download();
  } finally {
    controller.abort();
    instance.download = null;
    store().setUpdateProgress(null);
  }
}

function later(ms: number, action: () => Promise<void>, what: string): void {
  setTimeout(() => {
    action().catch((error) => console.error(`[Updater] Falha ao ${what}:`, error));
  }, ms);
}

function installed(text: string, showSuccess: ShowSuccess): void {
  forgetFound();
  store().setUpdateStatus("installing");
  showSuccess?.(text);
}

async function installStable(instance: UpdaterInstance, update: StableUpdate): Promise<void> {
  const controller = new AbortController();
  instance.download = controller;
  try {
    await downloadAndInstallStable(
      update,
      (e) => {
        if (e.event === "Started") store().setUpdateProgress({ downloaded: 0, total: e.data.contentLength ?? 0 });
        else if (e.event === "Progress") {
          const current = store().updateProgress ?? { downloaded: 0, total: 0 };
          store().setUpdateProgress({ ...current, downloaded: current.downloaded + e.data.chunkLength });
        } else if (e.event === "Finished") store().setUpdateProgress(null);
      },
      { signal: controller.signal },
    );
  } finally {
    instance.download = null;
  }
}

/** "Atualizar agora": downloads and installs the found update for this platform. */
export async function downloadAndInstall(instance: UpdaterInstance, showSuccess: ShowSuccess): Promise<void> {
  if (isBusy() || instance.inFlight) return;
  if (!(await isOnline())) return;
  if (isBusy() || instance.inFlight) return;
  if (!foundChannel) {
    store().setUpdateStatus("idle");
    return;
  }
  instance.inFlight = true;
  const channel = foundChannel;
  const beta = channel === "beta";
  store().setUpdateError(null);
  store().setUpdateStatus("downloading");
  try {
    const id = await platformId();
    if (id.startsWith("macos")) {
      const path = await withProgress(instance, () =>
        commands.download_dmg(artifactUrls(beta ? ARTIFACTS.macosBeta : ARTIFACTS.macos)),
      );
      await commands.mount_and_open_dmg({ path });
      store().setUpdateStatus("opening");
      showSuccess?.(TEXTS.opening);
      later(QUIT_DELAY_MS, () => exit(0), "encerrar");
    } else if (id.startsWith("windows")) {
      const exePath: string = await withProgress(instance, () =>
        commands.download_and_replace_exe(artifactUrls(beta ? ARTIFACTS.windowsBeta : ARTIFACTS.windows)),
      );
      installed(TEXTS.restartingWindows, showSuccess);
      later(RESTART_DELAY_MS, () => commands.launch_and_exit({ exePath }), "reiniciar");
    } else if (beta) {
      await withProgress(instance, () => commands.download_and_replace_appimage(artifactUrls(ARTIFACTS.linuxBeta)));
      installed(TEXTS.installed, showSuccess);
      later(RESTART_DELAY_MS, restart, "reiniciar");
    } else {
      if (!stableUpdate) {
        store().setUpdateStatus("idle");
        return;
      }
      await installStable(instance, stableUpdate);
      installed(TEXTS.installed, showSuccess);
      later(RESTART_DELAY_MS, restart, "reiniciar");
    }
  } catch (error) {
    const { message, shown } = installFailureText(error);
    console.error("[Updater] Falha na atualização:", message);
    reportError("updater.install", error, { channel });
    store().setUpdateProgress(null);
    if (!(await checkClock())) {
      store().setUpdateError(shown);
      store().setUpdateStatus("error");
    }
  } finally {
    instance.inFlight = false;
  }
}

/** "Tentar novamente": the found update again, or a new check after a wrong clock or without one. */
export function retry(instance: UpdaterInstance, showSuccess: ShowSuccess): Promise<void> {
  if (foundChannel !== null && store().updateErrorKind !== "clock") return downloadAndInstall(instance, showSuccess);
  return checkForUpdate(instance, showSuccess);
}

/** Stops listening to a download's progress when its user goes away. */
export function releaseInstance(instance: UpdaterInstance): void {
  instance.download?.abort();
}
