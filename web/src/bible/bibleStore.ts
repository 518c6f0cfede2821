// The Bible store, reduced to the selected passage until the Bible browser lands.
import { create } from "zustand";

export interface BibleItem {
  title: string;
  content: string;
  collection: "Bíblia";
}

export interface BibleState {
  selectedPassage: BibleItem | null;
  activeBibleSlideIndex: number;
  biblePlaylist: BibleItem[];
  setSelectedPassage: (item: BibleItem | null) => void;
  setActiveBibleSlideIndex: (index: number) => void;
  addToBiblePlaylist: (item: BibleItem) => void;
}

export const useBibleStore = create<BibleState>()((set, get) => ({
  selectedPassage: null,
  activeBibleSlideIndex: -1,
  biblePlaylist: [],
  setSelectedPassage: (selectedPassage) => set({ selectedPassage, activeBibleSlideIndex: selectedPassage ? 0 : -1 }),
  setActiveBibleSlideIndex: (activeBibleSlideIndex) => set({ activeBibleSlideIndex }),
  addToBiblePlaylist: (item) => set({ biblePlaylist: [...get().biblePlaylist, item] }),
}));
