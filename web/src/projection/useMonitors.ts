import { useCallback, useEffect, useRef, useState } from "react";
import { commands } from "../bridge";
import type { MonitorInfo } from "../slides";
import { reportError } from "../diagnostics";
import { useUiStore } from "../frame";
import { pauseProjectionFor, resumeProjectionOn } from "./controls";
import { findProjectorMonitor } from "./monitorChoice";
import { useProjectionStore } from "./projectionStore";
import { resetProjectionMonitor } from "./windowManager";

export const MONITOR_POLL_MS = 3000;

const namesOf = (list: MonitorInfo[]) => list.map((m) => m.name).join(",");

/** The monitor list, kept in step with the monitors that come and go, and the selected monitor. */
export function useMonitors() {
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const selectedMonitor = useUiStore((s) => s.selectedMonitor);
  const memory = useRef({ lastSeen: null as string | null, lastPresent: false });

  useEffect(() => {
    let alive = true;
    const ui = useUiStore.getState;

    commands.get_monitors().then(
      async (list) => {
        if (!alive) return;
        setMonitors(list);
        ui().setAvailableMonitors(list);
        if (list.length === 0) return;
        const last = ui().lastProjectedMonitor;
        memory.current.lastSeen = last;
        const present = last !== null && list.some((m) => m.name === last);
        memory.current.lastPresent = present;
        const listed = (name: string | null) => name !== null && list.some((m) => m.name === name);
        if (listed(ui().selectedMonitor)) return;
        // A fresh start without a remembered monitor: the projector is a monitor
        // the console does not stand on, so F5 never covers the operator's screen.
        const choice = present ? last : ((await findProjectorMonitor(list)) ?? list[0].name);
        if (alive && !listed(ui().selectedMonitor)) ui().setSelectedMonitor(choice);
      },
      (error) => reportError("monitors.get", error),
    );

    // One answer of the window system can lack a monitor that is still there
    // (seen while a window goes full screen on another monitor). The selection
    // moves, and the window is destroyed, only when two answers in a row lack
    // the selected monitor; an empty answer changes nothing.
    let missingAnswers = 0;
    const timer = setInterval(async () => {
      let list: MonitorInfo[];
      try {
        list = await commands.get_monitors();
      } catch {
        return;
      }
      if (!alive) return;
      setMonitors((old) => (namesOf(old) === namesOf(list) ? old : list));
      if (namesOf(ui().availableMonitors) !== namesOf(list)) ui().setAvailableMonitors(list);
      const selected = ui().selectedMonitor;
      const paused = useProjectionStore.getState().pausedMonitor;
      if (paused !== null) {
        // Paused since the projection's monitor went away: it resumes on that
        // monitor when it is back, or on another one that the console does not
        // stand on. The console's own monitor takes it only by the operator's choice.
        missingAnswers = 0;
        const back = list.some((m) => m.name === paused) ? paused : await findProjectorMonitor(list);
        if (!alive) return;
        if (back !== null && useProjectionStore.getState().pausedMonitor === paused) resumeProjectionOn(back);
      } else if (list.length === 0 || list.some((m) => m.name === selected)) {
        missingAnswers = 0;
      } else if (selected === null) {
        // Nothing was chosen yet (the first answer was empty): no window to move.
        ui().setSelectedMonitor(list[0].name);
      } else if (++missingAnswers >= 2) {
        missingAnswers = 0;
        resetProjectionMonitor();
        commands.reset_projection_window().catch(() => {});
        const next = await findProjectorMonitor(list);
        if (!alive) return;
        if (next !== null) ui().setSelectedMonitor(next);
        else pauseProjectionFor(selected);
      }
      const last = ui().lastProjectedMonitor;
      if (last === null) return;
      const present = list.some((m) => m.name === last);
      if (last !== memory.current.lastSeen) {
        memory.current = { lastSeen: last, lastPresent: present };
        return;
      }
      if (memory.current.lastPresent && !present) {
        memory.current.lastPresent = false;
        ui().setHasManuallyChangedMonitor(false);
      } else if (!memory.current.lastPresent && present) {
        memory.current.lastPresent = true;
        if (!ui().hasManuallyChangedMonitor) ui().setSelectedMonitor(last);
      }
    }, MONITOR_POLL_MS);

    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  const setSelectedMonitor = useCallback((name: string) => {
    const ui = useUiStore.getState();
    // The operator's choice ends a pause for a monitor that went away.
    if (useProjectionStore.getState().pausedMonitor !== null) resumeProjectionOn(name);
    else ui.setSelectedMonitor(name);
    if (ui.lastProjectedMonitor !== null) ui.setHasManuallyChangedMonitor(name !== ui.lastProjectedMonitor);
  }, []);

  const monitor = monitors.find((m) => m.name === selectedMonitor);
  const width = monitor?.width || 1920;
  const height = monitor?.height || 1080;
  const scale = monitor?.scale_factor || 1;
  return {
    monitors,
    selectedMonitor,
    setSelectedMonitor,
    monitorAspectRatio: monitor && monitor.width && monitor.height ? `${monitor.width} / ${monitor.height}` : "16 / 9",
    monitorRatio: monitor && monitor.width && monitor.height ? monitor.width / monitor.height : 16 / 9,
    monitorWidth: width / scale,
    monitorHeight: height / scale,
  };
}
