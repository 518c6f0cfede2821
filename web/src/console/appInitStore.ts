import { create } from "zustand";
import { connectBootState } from "../updates";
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

// The scheduled update check treats a change of channel as the operator's only after the boot.
connectBootState(() => useAppInitStore.getState().isInitialized);
