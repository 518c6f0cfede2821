// The sync store: the library's synchronisation with the songs service as the
// console drives and shows it.
import { create } from "zustand";
import { commands } from "../bridge";
import { errorMessageOf } from "../bridge";
import { initialSettings, readSettings, storedTexts, type SettingsMap } from "../slides";
import type { SyncCounts } from "./syncModel";
import { logAction, reportError, saveSetting } from "../diagnostics";
import { useSongStore } from "./songStore";

export type SyncOutcome = { ok: true; result: SyncCounts } | { ok: false; error: string };

export interface SyncState {
  isSyncing: boolean;
  lastSyncAt: string | null;
  autoSyncEnabled: boolean;
  isOnline: boolean;
  triggerSync: () => Promise<SyncOutcome>;
  setAutoSyncEnabled: (enabled: boolean) => void;
  setIsOnline: (online: boolean) => void;
  setLastSyncAt: (at: string | null) => void;
  loadFromSettings: (map: SettingsMap) => void;
}

export const browserOnline = (): boolean => (typeof navigator === "undefined" ? true : navigator.onLine !== false);

async function refreshAfterSync(): Promise<void> {
  const songs = useSongStore.getState();
  try {
    await songs.searchSongs(songs.searchQuery, songs.selectedCategory, { track: false });
    const response = await commands.init_database();
    useSongStore.getState().setCollections(response.collections ?? []);
  } catch (error) {
    console.error("Erro ao atualizar a lista apos o sync:", error);
    reportError("store.syncRefresh", error);
  }
}

export const useSyncStore = create<SyncState>()((set) => ({
  ...initialSettings("sync"),
  isSyncing: false,
  isOnline: browserOnline(),
  triggerSync: async () => {
    logAction("sync_songs");
    set({ isSyncing: true });
    let result: SyncCounts;
    try {
      result = await commands.sync_songs_cmd();
    } catch (error) {
      console.error("Erro ao sincronizar louvores:", error);
      reportError("store.syncSongs", error);
      set({ isSyncing: false });
      return { ok: false, error: errorMessageOf(error) };
    }
    const at = new Date().toISOString();
    set({ lastSyncAt: at, isSyncing: false });
    for (const [key, text] of storedTexts("sync", "lastSyncAt", at)) saveSetting(key, text);
    await refreshAfterSync();
    return { ok: true, result };
  },
  setAutoSyncEnabled: (autoSyncEnabled) => {
    set({ autoSyncEnabled });
    for (const [key, text] of storedTexts("sync", "autoSyncEnabled", autoSyncEnabled)) saveSetting(key, text);
  },
  setIsOnline: (isOnline) => set({ isOnline }),
  setLastSyncAt: (lastSyncAt) => set({ lastSyncAt }),
  loadFromSettings: (map) => set(readSettings(map, "sync")),
}));
