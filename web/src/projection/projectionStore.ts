import { create } from "zustand";
import { logAction } from "../diagnostics";
import { useUiStore, type Tab } from "../frame";

export interface FrozenContent {
  type: "slide" | "image";
  content: string;
  title: string;
  background: string | null;
  itemType: "song" | "bible" | "image";
  titleColor: string;
  lyricsColor: string;
  projectionMode: string;
  subtitleFontSize: number;
  imagePath?: string;
}

export interface ProjectionState {
  isProjecting: boolean;
  isFrozen: boolean;
  frozenContent: FrozenContent | null;
  projectingTab: Tab | null;
  /**
   * The monitor the projection stood on when it went away with only the
   * console's monitor left; nothing is projected until a monitor comes back
   * or the operator chooses one.
   */
  pausedMonitor: string | null;
  setIsProjecting: (on: boolean) => void;
  setIsFrozen: (on: boolean) => void;
  setFrozenContent: (content: FrozenContent | null) => void;
  setProjectingTab: (tab: Tab | null) => void;
  setPausedMonitor: (name: string | null) => void;
}

export const useProjectionStore = create<ProjectionState>()((set) => ({
  isProjecting: false,
  isFrozen: false,
  frozenContent: null,
  projectingTab: null,
  pausedMonitor: null,
  setIsProjecting: (on) => {
    logAction("set_projecting", { projecting: on });
    set({ isProjecting: on, projectingTab: on ? useUiStore.getState().activeTab : null });
  },
  setIsFrozen: (on) => set(on ? { isFrozen: true } : { isFrozen: false, frozenContent: null }),
  setFrozenContent: (frozenContent) => set({ frozenContent }),
  setProjectingTab: (projectingTab) => set({ projectingTab }),
  setPausedMonitor: (pausedMonitor) => set({ pausedMonitor }),
}));
