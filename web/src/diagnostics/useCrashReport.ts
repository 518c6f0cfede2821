import { useEffect } from "react";
import { crashReportOnline, dismissCrashReport, loadCrashReport, sendCrashReport, useCrashReportStore } from "./crashReport";

/** Mounted once by the frame: finds a pending crash report and offers it when online. */
export function useCrashReport() {
  const state = useCrashReportStore((s) => s.state);
  useEffect(() => {
    void loadCrashReport();
    window.addEventListener("online", crashReportOnline);
    return () => window.removeEventListener("online", crashReportOnline);
  }, []);
  return { state, send: sendCrashReport, dismiss: dismissCrashReport };
}
