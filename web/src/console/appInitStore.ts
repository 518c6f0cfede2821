import { create } from "zustand";
import { loadStores } from "./loadStores";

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
    await loadStores();
    set({ isLoading: false, isInitialized: true });
  },
}));
