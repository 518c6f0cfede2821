import { useEffect, useRef } from "react";
import { useSettingsStore } from "../settings";
import { betaChannelChanged, newInstance, scheduledCheck } from "./controller";
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS } from "./model";

// Whether the console has finished booting. The console tells it from above
// (connectBootState), so that this folder does not import the console.
let booted: () => boolean = () => false;

/** Hands the updates the console's boot state; the console calls it once as it loads. */
export function connectBootState(isBooted: () => boolean): void {
  booted = isBooted;
}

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
      if (now.betaChannel !== before.betaChannel && booted()) {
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
