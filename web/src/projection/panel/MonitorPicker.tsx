// The "Exibir em" monitor choice shared by the projection panel and the gallery,
// and the notice of a paused projection that every tab able to project shows.
import { Monitor } from "lucide-react";
import type { MonitorInfo } from "../../slides";
import { Select } from "../../ui";
import { useProjectionStore } from "../projectionStore";
import type { useMonitors } from "../useMonitors";

const MUTED = "text-[hsl(var(--muted-foreground))]";

const CHOICE_IN_PICKER = 'em "Exibir em"';

export function pausedMonitorText(name: string, where = CHOICE_IN_PICKER): string {
  return `O monitor de projeção (${name}) foi desconectado. A projeção está pausada: ela volta quando o monitor for reconectado, ou escolha outro monitor ${where}.`;
}

/** The options of a monitor choice; the monitor that went away stays the choice shown until another is chosen. */
export function monitorOptions(monitors: MonitorInfo[], paused: string | null): { value: string; label: string }[] {
  const options = monitors.map((m) => ({ value: m.name, label: m.label }));
  if (paused !== null && !options.some((o) => o.value === paused)) {
    options.push({ value: paused, label: `${paused} (desconectado)` });
  }
  return options;
}

/**
 * Says why nothing is projected while the projection's monitor is gone;
 * `where` names the monitor choice of the tab. Only for something that will
 * come back: after "Parar", or with nothing on screen when the monitor went,
 * there is nothing to wait for.
 */
export function PausedNotice({ className = "", where = CHOICE_IN_PICKER }: { className?: string; where?: string }) {
  const paused = useProjectionStore((s) => (s.isProjecting ? s.pausedMonitor : null));
  if (paused === null) return null;
  return (
    <p
      role="status"
      data-testid="projection-paused"
      className={`rounded-md border border-amber-500/50 bg-amber-500/10 px-3 py-2 text-sm ${className}`}
    >
      {pausedMonitorText(paused, where)}
    </p>
  );
}

export function MonitorPicker({ monitors, testId }: { monitors: ReturnType<typeof useMonitors>; testId?: string }) {
  const paused = useProjectionStore((s) => s.pausedMonitor);
  return (
    <>
      <label className="flex min-w-0 items-center gap-2 text-sm">
        <Monitor size={16} className={MUTED} aria-hidden />
        <span className={MUTED}>Exibir em</span>
        <Select
          className="max-w-56 min-w-0 truncate bg-[hsl(var(--background))] text-sm"
          value={monitors.selectedMonitor ?? ""}
          options={monitorOptions(monitors.monitors, paused)}
          onChange={monitors.setSelectedMonitor}
          emptyLabel="Carregando..."
          data-testid={testId}
        />
      </label>
      <PausedNotice className="order-last basis-full" />
    </>
  );
}
