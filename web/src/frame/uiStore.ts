import { create } from "zustand";
import type { MonitorInfo, SettingsMap } from "../slides";
import { logAction, trackEvent } from "../diagnostics";

export type Tab = "songs" | "bible" | "gallery" | "clock" | "editor" | "settings";

export interface UiState {
  activeTab: Tab;
  availableMonitors: MonitorInfo[];
  selectedMonitor: string | null;
  lastProjectedMonitor: string | null;
  hasManuallyChangedMonitor: boolean;
  setActiveTab: (tab: Tab) => void;
  setAvailableMonitors: (monitors: MonitorInfo[]) => void;
  setSelectedMonitor: (name: string | null) => void;
  setLastProjectedMonitor: (name: string | null) => void;
  setHasManuallyChangedMonitor: (changed: boolean) => void;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useUiStore = create<UiState>()((set) => ({
  activeTab: "songs",
  availableMonitors: [],
  selectedMonitor: null,
  lastProjectedMonitor: null,
  hasManuallyChangedMonitor: false,
  setActiveTab: (tab) => {
    trackEvent("tab_changed", { tab });
    logAction("navigate_tab", { tab });
    set({ activeTab: tab });
  },
  setAvailableMonitors: (availableMonitors) => set({ availableMonitors }),
  setSelectedMonitor: (selectedMonitor) => set({ selectedMonitor }),
  setLastProjectedMonitor: (lastProjectedMonitor) => set({ lastProjectedMonitor }),
  setHasManuallyChangedMonitor: (hasManuallyChangedMonitor) => set({ hasManuallyChangedMonitor }),
  loadFromSettings: (map) => set({ lastProjectedMonitor: map.last_projected_monitor || null }),
}));
