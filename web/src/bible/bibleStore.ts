// The Bible store: the selected item and verse, the Bible service list and the
// translation. Nothing of it is persisted: every start begins with "ARC".
import { create } from "zustand";
import { registerSelection } from "../projection";
import { moveItem, removeItem } from "../serviceList";

export interface BibleItem {
  title: string;
  content: string;
  collection: "Bíblia";
}

export interface BibleState {
  selectedBibleSong: BibleItem | null;
  activeBibleSlideIndex: number;
  biblePlaylist: BibleItem[];
  bibleVersion: string;
  setBibleVersion: (version: string) => void;
  setSelectedBibleSong: (item: BibleItem | null) => void;
  setActiveBibleSlideIndex: (index: number) => void;
  refreshBibleSong: (content: string) => void;
  setBiblePlaylist: (list: BibleItem[]) => void;
  addToBiblePlaylist: (item: BibleItem) => void;
  removeFromBiblePlaylist: (index: number) => void;
  moveSongInBiblePlaylist: (from: number, to: number) => void;
}

export const useBibleStore = create<BibleState>()((set, get) => ({
  selectedBibleSong: null,
  activeBibleSlideIndex: -1,
  biblePlaylist: [],
  bibleVersion: "ARC",
  setBibleVersion: (bibleVersion) => set({ bibleVersion }),
  setSelectedBibleSong: (selectedBibleSong) => set({ selectedBibleSong, activeBibleSlideIndex: 0 }),
  setActiveBibleSlideIndex: (activeBibleSlideIndex) => set({ activeBibleSlideIndex }),
  refreshBibleSong: (content) => {
    const item = get().selectedBibleSong;
    if (item) set({ selectedBibleSong: { ...item, content } });
  },
  setBiblePlaylist: (biblePlaylist) => set({ biblePlaylist }),
  addToBiblePlaylist: (item) => set({ biblePlaylist: [...get().biblePlaylist, item] }),
  removeFromBiblePlaylist: (index) => set({ biblePlaylist: removeItem(get().biblePlaylist, index) }),
  moveSongInBiblePlaylist: (from, to) => set({ biblePlaylist: moveItem(get().biblePlaylist, from, to) }),
}));

// The projection's controls read the Bible tab's selection through this.
registerSelection("bible", () => {
  const s = useBibleStore.getState();
  return { item: s.selectedBibleSong, index: s.activeBibleSlideIndex, setIndex: s.setActiveBibleSlideIndex };
});
