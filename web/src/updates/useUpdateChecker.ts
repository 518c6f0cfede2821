import { useEffect, useRef } from "react";
import { useAppInitStore } from "../console";
import { useSettingsStore } from "../settings";
import { betaChannelChanged, newInstance, scheduledCheck } from "./controller";
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS } from "./model";

/** The scheduled update check; mounted once by the frame. */
export function useUpdateChecker(): void {
  const checker = useRef(newInstance());
  useEffect(() => {
    const run = () => void scheduledCheck(checker.current);
    const first = setTimeout(run, FIRST_CHECK_DELAY_MS);
    const every = setInterval(run, CHECK_INTERVAL_MS);
    window.addEventListener("online", run);
    // Loading the settings at start-up is not a change of channel.
    const stop = useSettingsStore.subscribe((now, before) => {
      if (now.betaChannel !== before.betaChannel && useAppInitStore.getState().isInitialized) {
        betaChannelChanged(checker.current);
      }
    });
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("online", run);
      stop();
    };
  }, []);
}
