import { create } from "zustand";
import { commands } from "../bridge/commands";
import { ALL_CATEGORIES } from "../bridge/names";
import { useAudioStore } from "./audio";
import { reportError } from "./reporting";
import { useSettingsStore } from "./settings";
import { useSlideshowStore } from "./slideshow";
import { useSongStore } from "./songs";
import { useSyncStore } from "./sync";
import { useUiStore } from "./ui";

export interface AppInitState {
  isInitialized: boolean;
  isLoading: boolean;
  initializeStore: () => Promise<void>;
}

export const useAppInitStore = create<AppInitState>()((set) => ({
  isInitialized: false,
  isLoading: false,
  initializeStore: async () => {
    set({ isLoading: true });
    let loaded = false;
    try {
      const response = await commands.init_database();
      const map = response.settings ?? {};
      useSettingsStore.getState().loadFromSettings(map);
      useSongStore.getState().setCollections(response.collections ?? []);
      useUiStore.getState().loadFromSettings(map);
      useAudioStore.getState().loadFromSettings(map);
      useSyncStore.getState().loadFromSettings(map);
      useSlideshowStore.getState().loadFromSettings(map);
      loaded = true;
    } catch (error) {
      console.error("Erro ao inicializar store:", error);
      reportError("store.init", error);
    }
    // The first search handles its own failure; without the settings there is none.
    if (loaded) await useSongStore.getState().searchSongs("", ALL_CATEGORIES);
    set({ isLoading: false, isInitialized: true });
  },
}));
