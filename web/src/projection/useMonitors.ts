import { useUiStore } from "../frame";
import { chooseMonitor } from "./monitorOwner";

/**
 * The monitors and the selected one, as the monitor owner keeps them. A tab
 * only reads them and hands the operator's choice to the owner; it never
 * decides anything itself, so opening a tab cannot move the projection.
 */
export function useMonitors() {
  const monitors = useUiStore((s) => s.availableMonitors);
  const selectedMonitor = useUiStore((s) => s.selectedMonitor);
  const monitor = monitors.find((m) => m.name === selectedMonitor);
  const width = monitor?.width || 1920;
  const height = monitor?.height || 1080;
  const scale = monitor?.scale_factor || 1;
  return {
    monitors,
    selectedMonitor,
    setSelectedMonitor: chooseMonitor,
    monitorAspectRatio: monitor && monitor.width && monitor.height ? `${monitor.width} / ${monitor.height}` : "16 / 9",
    monitorRatio: monitor && monitor.width && monitor.height ? monitor.width / monitor.height : 16 / 9,
    monitorWidth: width / scale,
    monitorHeight: height / scale,
  };
}
