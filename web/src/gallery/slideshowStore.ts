// The slideshow store, reduced to what other projections call until the gallery lands.
import { create } from "zustand";
import type { SettingsMap } from "../slides";
import { logAction } from "../diagnostics";

export interface SlideshowState {
  isRunning: boolean;
  stop: (reason: string) => void;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useSlideshowStore = create<SlideshowState>()((set, get) => ({
  isRunning: false,
  stop: (reason) => {
    if (!get().isRunning) return;
    logAction("stop_slideshow", { reason });
    set({ isRunning: false });
  },
  loadFromSettings: () => {},
}));
