// One paged song search: a first page per query, more pages on demand. Both
// result lists of the console (the songs tab and the editor) run on it.
//
// Newest wins. Each search is numbered and only the answer of the newest one is
// applied. A further page is asked for the query and category of the results on
// screen (never the live text of the box) and is appended only while those
// results are still the ones on screen.
import { ALL_CATEGORIES, type SearchResult, type Song } from "../bridge";
import { SONG_PAGE_SIZE } from "./model";

export interface PageState {
  results: Song[];
  totalCount: number;
  offset: number;
  hasMore: boolean;
  isLoadingMore: boolean;
  appliedQuery: string;
  appliedCategory: string;
}

export const EMPTY_PAGE: PageState = {
  results: [],
  totalCount: 0,
  offset: 0,
  hasMore: false,
  isLoadingMore: false,
  appliedQuery: "",
  appliedCategory: ALL_CATEGORIES,
};

export type Fetch = (args: { query: string; category: string; limit: number; offset: number }) => Promise<SearchResult>;

export type Outcome =
  | { kind: "applied"; result: SearchResult }
  | { kind: "stale" }
  | { kind: "skipped" }
  | { kind: "failed"; error: unknown };

export interface Pager {
  /** First page of a new search; replaces the results when it is still the newest. */
  search(query: string, category: string): Promise<Outcome>;
  /** Next page of the results on screen. */
  loadMore(): Promise<Outcome>;
  reset(): void;
}

export function createPager(fetch: Fetch, get: () => PageState, set: (patch: Partial<PageState>) => void): Pager {
  let searchGeneration = 0;
  // Changes whenever the results on screen are replaced; a page asked for older results is dropped.
  let resultsGeneration = 0;
  let loadGeneration = 0;

  return {
    async search(query, category) {
      const mine = ++searchGeneration;
      let result: SearchResult;
      try {
        result = await fetch({ query, category, limit: SONG_PAGE_SIZE, offset: 0 });
      } catch (error) {
        return mine === searchGeneration ? { kind: "failed", error } : { kind: "stale" };
      }
      if (mine !== searchGeneration) return { kind: "stale" };
      resultsGeneration++;
      loadGeneration++;
      const received = result.songs.length;
      set({
        results: result.songs,
        totalCount: result.total_count,
        offset: received,
        hasMore: received < result.total_count,
        isLoadingMore: false,
        appliedQuery: query,
        appliedCategory: category,
      });
      return { kind: "applied", result };
    },

    async loadMore() {
      const state = get();
      if (!state.hasMore || state.isLoadingMore) return { kind: "skipped" };
      const forResults = resultsGeneration;
      const mine = ++loadGeneration;
      set({ isLoadingMore: true });
      let result: SearchResult;
      try {
        result = await fetch({
          query: state.appliedQuery,
          category: state.appliedCategory,
          limit: SONG_PAGE_SIZE,
          offset: state.offset,
        });
      } catch (error) {
        if (mine !== loadGeneration) return { kind: "stale" };
        set({ isLoadingMore: false });
        return { kind: "failed", error };
      }
      if (forResults !== resultsGeneration || mine !== loadGeneration) return { kind: "stale" };
      const now = get();
      const offset = now.offset + result.songs.length;
      set({
        results: now.results.concat(result.songs),
        totalCount: result.total_count,
        offset,
        // An empty page ends the paging even when the total claims more.
        hasMore: result.songs.length > 0 && offset < result.total_count,
        isLoadingMore: false,
      });
      return { kind: "applied", result };
    },

    reset() {
      searchGeneration = 0;
      resultsGeneration = 0;
      loadGeneration = 0;
    },
  };
}
