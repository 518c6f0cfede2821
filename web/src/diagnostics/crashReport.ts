// The crash report a previous run left behind, and the dialog's state around it.
import { create } from "zustand";
import { commands, type CrashData } from "../bridge";

export type CrashReportState =
  | { kind: "idle" }
  | { kind: "offline" | "pending" | "sending"; report: CrashData }
  | { kind: "failed"; report: CrashData; error: string };

export const useCrashReportStore = create<{ state: CrashReportState }>()(() => ({ state: { kind: "idle" } }));

const current = () => useCrashReportStore.getState().state;
const setState = (state: CrashReportState) => useCrashReportStore.setState({ state });

/** Whether the dialog is drawn for this state. */
export const crashDialogDrawn = (state: CrashReportState) =>
  state.kind === "pending" || state.kind === "sending" || state.kind === "failed";

/** Looks for a pending report at start-up; the dialog waits for the network when the page is offline. */
export async function loadCrashReport(): Promise<void> {
  let report: CrashData | null;
  try {
    report = await commands.check_crash_report();
  } catch (error) {
    console.error("[CrashReport] Erro ao verificar relatório:", error);
    return;
  }
  if (!report || current().kind !== "idle") return;
  setState({ kind: navigator.onLine ? "pending" : "offline", report });
}

export function crashReportOnline(): void {
  const state = current();
  if (state.kind === "offline") setState({ kind: "pending", report: state.report });
}

export async function sendCrashReport(): Promise<void> {
  const state = current();
  if (state.kind === "idle" || state.kind === "offline" || state.kind === "sending") return;
  const { report } = state;
  setState({ kind: "sending", report });
  try {
    await commands.send_crash_report();
    setState({ kind: "idle" });
  } catch (error) {
    const text = typeof error === "string" ? error : error instanceof Error ? error.message : "Erro ao enviar o relatório";
    setState({ kind: "failed", report, error: text });
  }
}

/** Closes the dialog; the file stays and the back end keeps trying to upload it. */
export function dismissCrashReport(): void {
  setState({ kind: "idle" });
}

export function resetCrashReport(): void {
  setState({ kind: "idle" });
}
