// The clock store, reduced to the flag projection consults until the clock screen lands.
import { create } from "zustand";
import { commands } from "../bridge";
import { reportError } from "../diagnostics";

export interface ClockState {
  isProjectingClock: boolean;
  setIsProjectingClock: (on: boolean) => void;
  stopClockProjection: () => Promise<void>;
}

export const useClockStore = create<ClockState>()((set) => ({
  isProjectingClock: false,
  setIsProjectingClock: (isProjectingClock) => set({ isProjectingClock }),
  stopClockProjection: async () => {
    set({ isProjectingClock: false });
    try {
      await commands.close_projection();
    } catch (error) {
      console.error("Erro ao fechar projeção do relógio:", error);
      reportError("clock.closeProjection", error);
    }
  },
}));
