// Tab changes: whether one may happen at once or must first ask to stop what is
// on screen, the stop that a confirmed change performs, and what opening a tab does.
import { clearSentKey, closeProjection, useProjectionStore } from "../projection";
import { stopClockProjection, useClockStore } from "../clock";
import { reportError } from "../diagnostics";
import { useSettingsStore } from "../settings";
import type { Tab } from "../frame";

export interface ScreenState {
  isProjecting: boolean;
  isProjectingClock: boolean;
  isFrozen: boolean;
  projectingTab: Tab | null;
}

export function tabChangeNeedsConfirmation(target: Tab, s: ScreenState): boolean {
  if (!s.isProjecting && !s.isProjectingClock) return false;
  if (s.isFrozen) return false;
  if (target === "settings") return false;
  if (target === s.projectingTab) return false;
  return true;
}

export function currentScreenState(): ScreenState {
  const p = useProjectionStore.getState();
  return {
    isProjecting: p.isProjecting,
    isProjectingClock: useClockStore.getState().isProjectingClock,
    isFrozen: p.isFrozen,
    projectingTab: p.projectingTab,
  };
}

/** Ends what is on screen before a confirmed tab change; a failed close still lets the change happen. */
export async function stopForTabChange(): Promise<void> {
  if (useClockStore.getState().isProjectingClock) {
    stopClockProjection();
    return;
  }
  const projection = useProjectionStore.getState();
  projection.setIsProjecting(false);
  projection.setIsFrozen(false);
  // The next start must send its slide even when it is the one last sent.
  clearSentKey();
  try {
    await closeProjection();
  } catch (error) {
    console.error("Erro ao fechar projeção:", error);
    reportError("tabNavigation.closeProjection", error);
  }
}

/** Subtitle mode ends whenever the operator opens the Bible tab (and the choice is saved). */
export function whenTabOpens(tab: Tab): void {
  if (tab === "bible") useSettingsStore.getState().setProjectionMode("default");
}
