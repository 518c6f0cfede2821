// Constants and pure rules of the update banner and its checks.
import type { DownloadProgress } from "../bridge";
import { RELEASE_BASE_URL, SITE_URL } from "../addresses";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "installing" | "opening" | "error";
export type UpdateErrorKind = "clock" | null;
export type UpdateChannel = "beta" | "stable";

export const FIRST_CHECK_DELAY_MS = 5000;
export const CHECK_INTERVAL_MS = 1_800_000;
/** A skew of a day or more, either way, is a wrong computer clock. */
export const CLOCK_SKEW_LIMIT_SECS = 86_400;
export const RESTART_DELAY_MS = 2000;
export const QUIT_DELAY_MS = 5000;

export const ARTIFACTS = {
  linuxBeta: "Orvalen-Linux-beta.AppImage",
  macos: "Orvalen-macOS.dmg",
  macosBeta: "Orvalen-macOS-beta.dmg",
  windows: "Orvalen-Windows-update.exe",
  windowsBeta: "Orvalen-Windows-beta.exe",
} as const;

/** The download and signature addresses of an installer artifact on the release host. */
export function artifactUrls(artifact: string): { url: string; signatureUrl: string } {
  const url = `${RELEASE_BASE_URL}download/${artifact}`;
  return { url, signatureUrl: `${url}.sig` };
}

export const MANUAL_DOWNLOAD_URL = `${SITE_URL}/projecao-app`;

export const TEXTS = {
  clock: "A data e a hora do computador estão erradas. Corrija o relógio para conseguir atualizar.",
  clockHint: "Reinstalar não resolve. Depois de corrigir, clique em Tentar novamente.",
  upToDate: "Versão atualizada!",
  opening: "Arraste o app para a pasta Aplicativos. Fechando em breve...",
  restartingWindows: "Atualização baixada. Reiniciando...",
  installed: "Atualização instalada. Reiniciando...",
  unknownError: "Erro desconhecido na atualização",
  genericError: "Erro ao atualizar",
} as const;

/** What a program not run from an AppImage file shows instead of the back end's words. */
export const DEB_TEXT = `Atualização automática indisponível para instalações via .deb. Baixe a nova versão manualmente em ${MANUAL_DOWNLOAD_URL.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "")}.`;

const BUSY: ReadonlySet<UpdateStatus> = new Set(["downloading", "installing", "opening"]);

export const isBusyStatus = (status: UpdateStatus) => BUSY.has(status);

export const isSkewWrong = (skew: unknown): boolean =>
  typeof skew === "number" && Number.isFinite(skew) && Math.abs(skew) >= CLOCK_SKEW_LIMIT_SECS;

/** Whole percent downloaded; 0 while the total is unknown. */
export function downloadPercent(progress: DownloadProgress | null): number {
  if (!progress || progress.total <= 0) return 0;
  return Math.round((progress.downloaded / progress.total) * 100);
}

/** The message of a failed install, and what the banner shows for it. */
export function installFailureText(error: unknown): { message: string; shown: string } {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : TEXTS.unknownError;
  return { message, shown: message.includes("APPIMAGE") ? DEB_TEXT : message };
}

export const isBetaVersion = (version: string | null) => version !== null && version.includes("-beta.");
