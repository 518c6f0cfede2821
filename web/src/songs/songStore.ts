// The song store: the songs tab's search, the editor's own search, the selected
// song and the service list.
import { create } from "zustand";
import { commands, type CollectionInfo, type Song } from "../bridge";
import { followEditedSelection, registerSelection } from "../projection";
import { moveItem, removeItem } from "../serviceList";
import { ALL_CATEGORIES, isDuplicateError } from "./model";
import { createPager, type Outcome, type PageState } from "./paging";
import { logAction, reportError, trackEvent } from "../diagnostics";

export interface SongFields {
  collections: CollectionInfo[];
  searchQuery: string;
  appliedSearchQuery: string;
  /** The category of the results on screen; further pages ask for it. */
  appliedSearchCategory: string;
  selectedCategory: string;
  searchResults: Song[];
  searchTotalCount: number;
  searchOffset: number;
  searchHasMore: boolean;
  isLoadingMore: boolean;
  editorSearchResults: Song[];
  editorSearchTotalCount: number;
  editorSearchOffset: number;
  editorSearchHasMore: boolean;
  editorIsLoadingMore: boolean;
  editorAppliedQuery: string;
  editorAppliedCategory: string;
  selectedSong: Song | null;
  activeSlideIndex: number;
  playlist: Song[];
}

export type AddSongResult = { duplicate: false; error?: true } | { duplicate: true; existingTitle: string };
export type UpdateSongResult = { success: true } | { success: false; duplicate?: true };
export interface SongEdit {
  id: number;
  title: string;
  content: string;
  collection: string;
}

export interface SongState extends SongFields {
  setCollections: (collections: CollectionInfo[]) => void;
  setSearchQuery: (query: string) => void;
  setActiveSlideIndex: (index: number) => void;
  searchSongs: (query: string, category: string, options?: { track?: boolean }) => Promise<void>;
  loadMoreSongs: () => Promise<void>;
  searchEditorSongs: (query: string, category: string) => Promise<void>;
  loadMoreEditorSongs: () => Promise<void>;
  setSelectedCategory: (category: string) => void;
  setSelectedSong: (song: Song | null) => void;
  addToPlaylist: (song: Song) => void;
  removeFromPlaylist: (index: number) => void;
  moveSongInPlaylist: (from: number, to: number) => void;
  addSongToCollection: (title: string, content: string, collectionName: string, number?: number | null) => Promise<AddSongResult>;
  updateSong: (id: number, song: SongEdit, number?: number | null) => Promise<UpdateSongResult>;
  importSetlist: (setlistId: string) => Promise<{ addedCount: number; notFoundTitles: string[] }>;
}

export const INITIAL_SONG_FIELDS: SongFields = {
  collections: [],
  searchQuery: "",
  appliedSearchQuery: "",
  appliedSearchCategory: ALL_CATEGORIES,
  selectedCategory: ALL_CATEGORIES,
  searchResults: [],
  searchTotalCount: 0,
  searchOffset: 0,
  searchHasMore: false,
  isLoadingMore: false,
  editorSearchResults: [],
  editorSearchTotalCount: 0,
  editorSearchOffset: 0,
  editorSearchHasMore: false,
  editorIsLoadingMore: false,
  editorAppliedQuery: "",
  editorAppliedCategory: ALL_CATEGORIES,
  selectedSong: null,
  activeSlideIndex: -1,
  playlist: [],
};

type PageFieldNames = { [K in keyof PageState]: keyof SongFields };

const MAIN_FIELDS: PageFieldNames = {
  results: "searchResults",
  totalCount: "searchTotalCount",
  offset: "searchOffset",
  hasMore: "searchHasMore",
  isLoadingMore: "isLoadingMore",
  appliedQuery: "appliedSearchQuery",
  appliedCategory: "appliedSearchCategory",
};

const EDITOR_FIELDS: PageFieldNames = {
  results: "editorSearchResults",
  totalCount: "editorSearchTotalCount",
  offset: "editorSearchOffset",
  hasMore: "editorSearchHasMore",
  isLoadingMore: "editorIsLoadingMore",
  appliedQuery: "editorAppliedQuery",
  appliedCategory: "editorAppliedCategory",
};

const fetchPage = (args: { query: string; category: string; limit: number; offset: number }) =>
  commands.search_songs(args);

function failed(outcome: Outcome): outcome is { kind: "failed"; error: unknown } {
  return outcome.kind === "failed";
}

// A saved song stays saved when the list around it cannot be refreshed.
async function refreshCollections(set: (patch: Partial<SongFields>) => void, source: string): Promise<void> {
  try {
    const response = await commands.init_database();
    set({ collections: response.collections ?? [] });
  } catch (error) {
    console.error("Erro ao atualizar coleções:", error);
    reportError(source, error);
  }
}

let pagers: Array<{ reset(): void }> = [];

export const useSongStore = create<SongState>()((set, get) => {
  const pagerOver = (fields: PageFieldNames) =>
    createPager(
      fetchPage,
      () => {
        const s = get() as unknown as Record<string, unknown>;
        const out = {} as Record<string, unknown>;
        for (const [k, field] of Object.entries(fields)) out[k] = s[field];
        return out as unknown as PageState;
      },
      (patch) => {
        const out = {} as Record<string, unknown>;
        for (const [k, v] of Object.entries(patch)) out[fields[k as keyof PageState]] = v;
        set(out as Partial<SongFields>);
      },
    );
  const main = pagerOver(MAIN_FIELDS);
  const editor = pagerOver(EDITOR_FIELDS);
  pagers = [main, editor];

  const refreshMainList = () => get().searchSongs(get().searchQuery, get().selectedCategory, { track: false });

  return {
    ...INITIAL_SONG_FIELDS,
    setCollections: (collections) => set({ collections }),
    setSearchQuery: (searchQuery) => set({ searchQuery }),
    setActiveSlideIndex: (activeSlideIndex) => set({ activeSlideIndex }),

    searchSongs: async (query, category, options) => {
      const outcome = await main.search(query, category);
      if (failed(outcome)) {
        console.error("Erro ao buscar louvores:", outcome.error);
        reportError("store.searchSongs", outcome.error);
      } else if (outcome.kind === "applied" && query.trim() !== "" && options?.track !== false) {
        trackEvent("search_performed", { query, category, results: outcome.result.total_count });
      }
    },
    loadMoreSongs: async () => {
      const outcome = await main.loadMore();
      if (failed(outcome)) {
        console.error("Erro ao carregar mais louvores:", outcome.error);
        reportError("store.loadMoreSongs", outcome.error);
      } else if (outcome.kind === "applied") {
        logAction("songs_load_more");
      }
    },
    searchEditorSongs: async (query, category) => {
      const outcome = await editor.search(query, category);
      if (failed(outcome)) {
        console.error("Erro ao buscar louvores (editor):", outcome.error);
        reportError("store.searchEditorSongs", outcome.error);
      }
    },
    loadMoreEditorSongs: async () => {
      const outcome = await editor.loadMore();
      if (failed(outcome)) {
        console.error("Erro ao carregar mais louvores (editor):", outcome.error);
        reportError("store.loadMoreEditorSongs", outcome.error);
      }
    },

    setSelectedCategory: (category) => {
      const song = get().selectedSong;
      const keep = !song || category === ALL_CATEGORIES || category === song.collection;
      set(keep ? { selectedCategory: category } : { selectedCategory: category, selectedSong: null, activeSlideIndex: -1 });
    },
    setSelectedSong: (song) => {
      if (song) logAction("select_song", { title: song.title, collection: song.collection });
      set({ selectedSong: song, activeSlideIndex: song ? 0 : -1 });
    },

    addToPlaylist: (song) => {
      if (get().playlist.some((s) => s.id === song.id)) return;
      trackEvent("playlist_item_added", { title: song.title, collection: song.collection });
      logAction("add_to_playlist", { title: song.title, collection: song.collection });
      set({ playlist: [...get().playlist, song] });
    },
    removeFromPlaylist: (index) => {
      const item = get().playlist[index];
      if (item) logAction("remove_from_playlist", { title: item.title });
      set({ playlist: removeItem(get().playlist, index) });
    },
    moveSongInPlaylist: (from, to) => set({ playlist: moveItem(get().playlist, from, to) }),

    addSongToCollection: async (title, content, collectionName, number) => {
      const trimmed = title.trim();
      try {
        await commands.add_song({ title: trimmed, content, collectionName, number: number ?? null });
        await refreshMainList();
        // The editor's own list shows the new song too, under the query and category on screen.
        await get().searchEditorSongs(get().editorAppliedQuery, get().editorAppliedCategory);
        await refreshCollections(set, "store.addSong");
        return { duplicate: false };
      } catch (error) {
        if (isDuplicateError(error)) return { duplicate: true, existingTitle: trimmed };
        console.error("Erro ao adicionar louvor:", error);
        reportError("store.addSong", error);
        return { duplicate: false, error: true };
      }
    },
    updateSong: async (id, song, number) => {
      const trimmed = song.title.trim();
      try {
        await commands.update_song({
          id,
          newTitle: trimmed,
          content: song.content,
          collectionName: song.collection,
          number: number ?? null,
        });
        await refreshMainList();
        set({
          editorSearchResults: get().editorSearchResults.map((s) =>
            s.id === id
              ? { ...s, title: trimmed, content: song.content, collection: song.collection, number: number ?? s.number }
              : s,
          ),
        });
        // The selected song and the service list hold copies of the song: they
        // become the saved version, so the slide cards, the projector and a
        // later click show what was saved. The copy is the one the save wrote,
        // not the refreshed list's: a refresh that failed leaves the old text there.
        const saved = (old: Song): Song => ({
          ...old,
          title: trimmed,
          content: song.content,
          collection: song.collection,
          number: number ?? null,
          isOverride: true,
        });
        const selected = get().selectedSong;
        set({
          selectedSong: selected?.id === id ? saved(selected) : selected,
          playlist: get().playlist.map((s) => (s.id === id ? saved(s) : s)),
        });
        if (selected?.id === id) followEditedSelection("songs");
        await refreshCollections(set, "store.updateSong");
        return { success: true };
      } catch (error) {
        if (isDuplicateError(error)) return { success: false, duplicate: true };
        console.error("Erro ao atualizar louvor:", error);
        reportError("store.updateSong", error);
        return { success: false };
      }
    },

    importSetlist: async (setlistId) => {
      logAction("import_setlist", { setlistId });
      try {
        const result = await commands.import_setlist({ setlistId });
        const listed = new Set(get().playlist.map((s) => s.id));
        // A setlist may name a song twice; both entries are kept, in its order.
        const added = result.songs.filter((s) => !listed.has(s.id));
        set({ playlist: [...get().playlist, ...added] });
        trackEvent("setlist_imported", {
          setlistId,
          total: result.songs.length,
          added: added.length,
          notFound: result.notFoundTitles.length,
        });
        return { addedCount: added.length, notFoundTitles: result.notFoundTitles };
      } catch (error) {
        console.error("Erro ao importar setlist:", error);
        reportError("store.importSetlist", error);
        throw error;
      }
    },
  };
});

/** Puts the store and its search numbering back to the start (tests). */
export function resetSongStore(): void {
  for (const pager of pagers) pager.reset();
  useSongStore.setState(INITIAL_SONG_FIELDS);
}

// The projection's controls read the songs tab's selection through this.
registerSelection("songs", () => {
  const s = useSongStore.getState();
  return { item: s.selectedSong, index: s.activeSlideIndex, setIndex: s.setActiveSlideIndex };
});
