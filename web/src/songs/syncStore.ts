// The sync store, reduced to its settings until the sync status lands.
import { create } from "zustand";
import { readNotFalse, readText, type SettingsMap } from "../slides";

export interface SyncState {
  autoSyncEnabled: boolean;
  lastSyncAt: string | null;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useSyncStore = create<SyncState>()((set) => ({
  autoSyncEnabled: true,
  lastSyncAt: null,
  loadFromSettings: (map) =>
    set({
      autoSyncEnabled: readNotFalse(map, "auto_sync_enabled"),
      lastSyncAt: readText(map, "last_sync_at") || null,
    }),
}));
