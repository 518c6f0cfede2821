// The latency probe: each "spike-tick" of the back end sends one slide through
// the normal projection path and reports when it was asked for. Nothing emits
// the event today, so the listener stays idle.
import { commands, listen, MAIN_WINDOW_LABEL, windows } from "../bridge";
import { ensureProjectionWindow } from "../projection";
import { useUiStore } from "../frame";

let installed = false;

async function tick(mode: string, sentMs: number): Promise<void> {
  if (mode !== "tick") {
    let monitor = useUiStore.getState().selectedMonitor ?? "";
    if (!monitor) monitor = (await commands.get_monitors()).at(-1)?.name ?? "";
    await ensureProjectionWindow(monitor);
    await commands.project_slide({ monitor, title: "spike", content: `spike ${Math.round(sentMs)}`, itemType: "song" });
  }
  await commands.spike_report({ sentMs });
}

export function listenSpikeTicks(): void {
  if (installed) return;
  installed = true;
  let label = "";
  try {
    label = windows.currentWindowLabel();
  } catch {
    return;
  }
  if (label !== MAIN_WINDOW_LABEL) return;
  listen("spike-tick", ({ mode, sentMs }) => {
    tick(mode, sentMs).catch((error) => console.error("[spike] tick failed:", error));
  });
}
