// The "Exibir em" monitor choice shared by the projection panel and the gallery.
import { Monitor } from "lucide-react";
import { Select } from "../../ui";
import { useProjectionStore } from "../projectionStore";
import type { useMonitors } from "../useMonitors";

const MUTED = "text-[hsl(var(--muted-foreground))]";

export function pausedMonitorText(name: string): string {
  return `O monitor de projeção (${name}) foi desconectado. A projeção está pausada: ela volta quando o monitor for reconectado, ou escolha outro monitor em "Exibir em".`;
}

export function MonitorPicker({ monitors, testId }: { monitors: ReturnType<typeof useMonitors>; testId?: string }) {
  const paused = useProjectionStore((s) => s.pausedMonitor);
  const options = monitors.monitors.map((m) => ({ value: m.name, label: m.label }));
  // The monitor that went away stays the choice shown until another is chosen.
  if (paused !== null && !options.some((o) => o.value === paused)) {
    options.push({ value: paused, label: `${paused} (desconectado)` });
  }
  return (
    <>
      <label className="flex min-w-0 items-center gap-2 text-sm">
        <Monitor size={16} className={MUTED} aria-hidden />
        <span className={MUTED}>Exibir em</span>
        <Select
          className="max-w-56 min-w-0 truncate bg-[hsl(var(--background))] text-sm"
          value={monitors.selectedMonitor ?? ""}
          options={options}
          onChange={monitors.setSelectedMonitor}
          emptyLabel="Carregando..."
          data-testid={testId}
        />
      </label>
      {paused !== null && (
        <p
          role="status"
          data-testid="projection-paused"
          className="order-last basis-full rounded-md border border-amber-500/50 bg-amber-500/10 px-3 py-2 text-sm"
        >
          {pausedMonitorText(paused)}
        </p>
      )}
    </>
  );
}
