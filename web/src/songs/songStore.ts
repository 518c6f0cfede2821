// The song store, reduced to what projection needs until the songs screens land.
import { create } from "zustand";
import { commands, type CollectionInfo, type Song } from "../bridge";
import { reportError } from "../diagnostics";

export interface SongState {
  collections: CollectionInfo[];
  songs: Song[];
  searchQuery: string;
  selectedSong: Song | null;
  activeSlideIndex: number;
  setCollections: (collections: CollectionInfo[]) => void;
  setSearchQuery: (query: string) => void;
  setSelectedSong: (song: Song | null) => void;
  setActiveSlideIndex: (index: number) => void;
  searchSongs: (query: string, category: string) => Promise<void>;
}

export const useSongStore = create<SongState>()((set) => ({
  collections: [],
  songs: [],
  searchQuery: "",
  selectedSong: null,
  activeSlideIndex: -1,
  setCollections: (collections) => set({ collections }),
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  setSelectedSong: (selectedSong) => set({ selectedSong, activeSlideIndex: selectedSong ? 0 : -1 }),
  setActiveSlideIndex: (activeSlideIndex) => set({ activeSlideIndex }),
  searchSongs: async (query, category) => {
    try {
      const result = await commands.search_songs({ query, category });
      set({ songs: result.songs });
    } catch (error) {
      console.error("Erro ao buscar louvores:", error);
      reportError("store.searchSongs", error);
    }
  },
}));
