// What the frame mounts once for diagnostics and updates: the scheduled update
// check, the guide's menu listener, and the crash-report, feedback and beta
// dialogs above everything.
import { useEffect } from "react";
import {
  CrashReportDialog,
  crashDialogDrawn,
  FeedbackDialog,
  openFeedback,
  useCrashReport,
  useFeedback,
  useGuideMenuListener,
} from "../diagnostics";
import { useSettingsStore } from "../settings";
import { BetaNotice, betaNoticeShown, betaNoticeShows, closeBetaNotice, useUpdateChecker } from "../updates";
import { APP_VERSION } from "../version";

export function SupportLayer({ splashFinished }: { splashFinished: boolean }) {
  useUpdateChecker();
  useGuideMenuListener();
  const crash = useCrashReport();
  const feedback = useFeedback();
  const seenVersion = useSettingsStore((s) => s.betaNoticeSeenVersion);
  const showBeta = betaNoticeShows({
    ready: splashFinished,
    crashDialogDrawn: crashDialogDrawn(crash.state),
    feedbackOpen: feedback.isOpen,
    seenVersion,
  });
  useEffect(() => {
    if (showBeta) betaNoticeShown();
  }, [showBeta]);
  return (
    <>
      <CrashReportDialog state={crash.state} onSend={() => void crash.send()} onDismiss={crash.dismiss} />
      <FeedbackDialog feedback={feedback} />
      {showBeta && (
        <BetaNotice
          version={APP_VERSION}
          onClose={() => closeBetaNotice("dismissed")}
          onFeedback={() => {
            closeBetaNotice("feedback");
            openFeedback();
          }}
        />
      )}
    </>
  );
}
