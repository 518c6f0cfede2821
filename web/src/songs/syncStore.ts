// The sync store, reduced to its settings until the sync status lands.
import { create } from "zustand";
import { initialSettings, readSettings, type SettingsMap } from "../slides";

export interface SyncState {
  autoSyncEnabled: boolean;
  lastSyncAt: string | null;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useSyncStore = create<SyncState>()((set) => ({
  ...initialSettings("sync"),
  loadFromSettings: (map) => set(readSettings(map, "sync")),
}));
