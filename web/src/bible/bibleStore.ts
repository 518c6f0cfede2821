// The Bible store: the selected passage, its slide, and the Bible service list.
// The browser's own fields join it with the Bible browser.
import { create } from "zustand";
import { moveItem, removeItem } from "../songs";

export interface BibleItem {
  title: string;
  content: string;
  collection: "Bíblia";
}

export interface BibleState {
  bibleVersion: string;
  selectedPassage: BibleItem | null;
  activeBibleSlideIndex: number;
  biblePlaylist: BibleItem[];
  setSelectedPassage: (item: BibleItem | null) => void;
  setActiveBibleSlideIndex: (index: number) => void;
  addToBiblePlaylist: (item: BibleItem) => void;
  removeFromBiblePlaylist: (index: number) => void;
  moveSongInBiblePlaylist: (from: number, to: number) => void;
}

export const useBibleStore = create<BibleState>()((set, get) => ({
  bibleVersion: "ARC",
  selectedPassage: null,
  activeBibleSlideIndex: -1,
  biblePlaylist: [],
  setSelectedPassage: (selectedPassage) => set({ selectedPassage, activeBibleSlideIndex: selectedPassage ? 0 : -1 }),
  setActiveBibleSlideIndex: (activeBibleSlideIndex) => set({ activeBibleSlideIndex }),
  addToBiblePlaylist: (item) => set({ biblePlaylist: [...get().biblePlaylist, item] }),
  removeFromBiblePlaylist: (index) => set({ biblePlaylist: removeItem(get().biblePlaylist, index) }),
  moveSongInBiblePlaylist: (from, to) => set({ biblePlaylist: moveItem(get().biblePlaylist, from, to) }),
}));
