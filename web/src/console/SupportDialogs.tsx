// The dialogs of diagnostics and updates that stand above the frame: the crash
// report, feedback and, once per beta version, the beta notice.
import { useEffect } from "react";
import { CrashReportDialog, crashDialogDrawn, type CrashReportState } from "../diagnostics";
import { FeedbackDialog, type UseFeedback } from "../support";
import { useSettingsStore } from "../settings";
import { BetaNotice, betaNoticeShown, betaNoticeShows, closeBetaNotice } from "../updates";
import { APP_VERSION } from "../version";

export interface SupportDialogsProps {
  crash: { state: CrashReportState; send: () => Promise<void>; dismiss: () => void };
  feedback: UseFeedback;
  splashFinished: boolean;
}

export function SupportDialogs({ crash, feedback, splashFinished }: SupportDialogsProps) {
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
      {showBeta && (
        <BetaNotice
          version={APP_VERSION}
          onClose={() => closeBetaNotice("dismissed")}
          onFeedback={() => {
            closeBetaNotice("feedback");
            feedback.open();
          }}
        />
      )}
      <FeedbackDialog feedback={feedback} />
    </>
  );
}
