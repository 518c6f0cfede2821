// Updates: the scheduled and manual checks, the install with its banner, and the beta notice.
export { useUpdateStore } from "./updateStore";
export type { UpdateState } from "./updateStore";
export type { UpdateChannel, UpdateErrorKind, UpdateStatus } from "./model";
export { CHECK_INTERVAL_MS, CLOCK_SKEW_LIMIT_SECS, FIRST_CHECK_DELAY_MS, MANUAL_DOWNLOAD_URL } from "./model";
export { resetUpdater } from "./controller";
export { connectBootState, useUpdateChecker } from "./useUpdateChecker";
export { useUpdater } from "./useUpdater";
export type { UseUpdaterOptions } from "./useUpdater";
export { UpdateBanner } from "./UpdateBanner";
export { BetaNotice } from "./BetaNotice";
export type { BetaNoticeProps } from "./BetaNotice";
export { betaNoticeShows, betaNoticeShown, closeBetaNotice, isBetaBuild, resetBetaNotice } from "./betaNotice";
export type { BetaNoticeScene } from "./betaNotice";
