// Lets an end-to-end test drive the console through the program's test hook.
// Installed only when the native test build sets window.__ORVALEN_TEST_HOOK__
// before the page loads; the release program never sets it.
import type { Song } from "../bridge/commands";
import { ALL_CATEGORIES } from "../bridge/names";
import { useSongStore } from "../store/songs";
import { useUiStore } from "../store/ui";
import { useProjectionStore } from "../projection/projectionStore";
import { selectedMonitorName, startProjection, stopProjection } from "../projection/controls";

export interface ConsoleTestApi {
  /** Searches the library for `query` and selects the first song found; resolves with its title or null. */
  selectFirstSong(query?: string): Promise<string | null>;
  selectSong(song: Song): void;
  selectMonitor(name: string): void;
  startProjection(): Promise<boolean>;
  stopProjection(): Promise<void>;
  state(): { isProjecting: boolean; selectedMonitor: string; activeSlideIndex: number; songTitle: string | null };
}

export function installConsoleTestHook(target: Record<string, unknown>): void {
  if (!target.__ORVALEN_TEST_HOOK__) return;
  const api: ConsoleTestApi = {
    async selectFirstSong(query = "") {
      await useSongStore.getState().searchSongs(query, ALL_CATEGORIES);
      const first = useSongStore.getState().songs[0] ?? null;
      useSongStore.getState().setSelectedSong(first);
      return first?.title ?? null;
    },
    selectSong: (song) => useSongStore.getState().setSelectedSong(song),
    selectMonitor: (name) => useUiStore.getState().setSelectedMonitor(name),
    startProjection: () => startProjection(useUiStore.getState().activeTab, selectedMonitorName()),
    stopProjection: () => stopProjection(),
    state: () => ({
      isProjecting: useProjectionStore.getState().isProjecting,
      selectedMonitor: selectedMonitorName(),
      activeSlideIndex: useSongStore.getState().activeSlideIndex,
      songTitle: useSongStore.getState().selectedSong?.title ?? null,
    }),
  };
  target.__orvalenTest = api;
}
