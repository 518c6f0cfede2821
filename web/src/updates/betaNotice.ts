// When the beta notice shows, and what its two buttons record.
import { trackEvent } from "../diagnostics";
import { useSettingsStore } from "../settings";
import { APP_VERSION } from "../version";

/** A beta build's version ends in "-beta." and digits. */
export const isBetaBuild = (version: string) => /-beta\.\d+$/.test(version);

export interface BetaNoticeScene {
  /** The console is initialised and the splash has finished. */
  ready: boolean;
  crashDialogDrawn: boolean;
  feedbackOpen: boolean;
  seenVersion: string;
  version?: string;
}

export function betaNoticeShows({ ready, crashDialogDrawn, feedbackOpen, seenVersion, version = APP_VERSION }: BetaNoticeScene) {
  return ready && !crashDialogDrawn && !feedbackOpen && isBetaBuild(version) && seenVersion !== version;
}

let shownTracked = false;

/** Records the first showing in this page's life. */
export function betaNoticeShown(version = APP_VERSION): void {
  if (shownTracked) return;
  shownTracked = true;
  trackEvent("beta_notice", { action: "shown", app_version: version });
}

/** Either button: the notice is not shown again for this version. */
export function closeBetaNotice(action: "dismissed" | "feedback", version = APP_VERSION): void {
  useSettingsStore.getState().setBetaNoticeSeenVersion(version);
  trackEvent("beta_notice", { action, app_version: version });
}

export function resetBetaNotice(): void {
  shownTracked = false;
}
