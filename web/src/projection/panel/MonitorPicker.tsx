// The "Exibir em" monitor choice shared by the projection panel and the gallery.
import { Monitor } from "lucide-react";
import { Select } from "../../ui";
import type { useMonitors } from "../useMonitors";

const MUTED = "text-[hsl(var(--muted-foreground))]";

export function MonitorPicker({ monitors, testId }: { monitors: ReturnType<typeof useMonitors>; testId?: string }) {
  return (
    <label className="flex min-w-0 items-center gap-2 text-sm">
      <Monitor size={16} className={MUTED} aria-hidden />
      <span className={MUTED}>Exibir em</span>
      <Select
        className="max-w-56 min-w-0 truncate bg-[hsl(var(--background))] text-sm"
        value={monitors.selectedMonitor ?? ""}
        options={monitors.monitors.map((m) => ({ value: m.name, label: m.label }))}
        onChange={monitors.setSelectedMonitor}
        emptyLabel="Carregando..."
        data-testid={testId}
      />
    </label>
  );
}
