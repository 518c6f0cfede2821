// Lets an end-to-end test drive the console through the program's test hook
// (bridge/testHook.ts), which only the native test build turns on.
import { useBibleStore } from "../bible";
import { ALL_CATEGORIES, installTestApi, type Song } from "../bridge";
import { useClockStore } from "../clock";
import { useUiStore } from "../frame";
import { useGalleryStore } from "../gallery";
import { chooseMonitor, selectedMonitorName, startProjection, stopProjection, useProjectionStore } from "../projection";
import { useSongStore } from "../songs";
import { boot } from "./boot";

export interface ConsoleTestApi {
  /** Searches the library for `query` and selects the first song found; resolves with its title or null. */
  selectFirstSong(query?: string): Promise<string | null>;
  selectSong(song: Song): void;
  /** Chooses a monitor as the operator does in a monitor picker. */
  selectMonitor(name: string): void;
  startProjection(): Promise<boolean>;
  stopProjection(): Promise<void>;
  /** Imports `paths` as if the file dialog had answered them, then the tag picker `tagIds`. */
  importImages(paths: string[], tagIds: number[]): Promise<void>;
  /** The selected Bible passage's block `index` (one verse with its reference), or null. */
  bibleBlock(index: number): string | null;
  /** Resolves once the page's start-up (the prepared projection window included) is over; false when it failed. */
  booted(): Promise<boolean>;
  state(): {
    isProjecting: boolean;
    selectedMonitor: string;
    activeSlideIndex: number;
    songTitle: string | null;
    activeTab: string;
    bibleTitle: string | null;
    bibleSlideIndex: number;
    isProjectingClock: boolean;
    /** The monitor the projection paused for, or null. */
    pausedMonitor: string | null;
    isFrozen: boolean;
    projectingTab: string | null;
  };
}

export function installConsoleTestHook(): void {
  installTestApi((): ConsoleTestApi => ({
    async selectFirstSong(query = "") {
      await useSongStore.getState().searchSongs(query, ALL_CATEGORIES);
      const first = useSongStore.getState().searchResults[0] ?? null;
      useSongStore.getState().setSelectedSong(first);
      return first?.title ?? null;
    },
    selectSong: (song) => useSongStore.getState().setSelectedSong(song),
    selectMonitor: (name) => chooseMonitor(name),
    startProjection: () => startProjection(useUiStore.getState().activeTab, selectedMonitorName()),
    stopProjection: () => stopProjection(),
    bibleBlock: (index) => useBibleStore.getState().selectedBibleSong?.content?.split("\n\n")[index] ?? null,
    importImages: (paths, tagIds) => {
      useGalleryStore.setState({ pendingImportPaths: paths });
      return useGalleryStore.getState().confirmImport(tagIds);
    },
    booted: () => boot().then(
      () => true,
      () => false,
    ),
    state: () => ({
      isProjecting: useProjectionStore.getState().isProjecting,
      selectedMonitor: selectedMonitorName(),
      activeSlideIndex: useSongStore.getState().activeSlideIndex,
      songTitle: useSongStore.getState().selectedSong?.title ?? null,
      activeTab: useUiStore.getState().activeTab,
      bibleTitle: useBibleStore.getState().selectedBibleSong?.title ?? null,
      bibleSlideIndex: useBibleStore.getState().activeBibleSlideIndex,
      isProjectingClock: useClockStore.getState().isProjectingClock,
      pausedMonitor: useProjectionStore.getState().pausedMonitor,
      isFrozen: useProjectionStore.getState().isFrozen,
      projectingTab: useProjectionStore.getState().projectingTab,
    }),
  }));
}
