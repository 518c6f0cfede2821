// Start of the console: the settings map and the collections go into every
// store that reads them, then the first song search runs.
import { ALL_CATEGORIES, commands } from "../bridge";
import { useAudioStore } from "../audio";
import { reportError } from "../diagnostics";
import { useUiStore } from "../frame";
import { useSlideshowStore } from "../gallery";
import { useSettingsStore } from "../settings";
import { useSongStore, useSyncStore } from "../songs";

/** Never throws: a failed load leaves every store with its in-memory values and skips the search. */
export async function loadStores(): Promise<void> {
  let loaded = false;
  try {
    const response = await commands.init_database();
    const map = response.settings ?? {};
    useSettingsStore.getState().loadFromSettings(map);
    useSongStore.getState().setCollections(response.collections ?? []);
    useUiStore.getState().loadFromSettings(map);
    useAudioStore.getState().loadFromSettings(map);
    useSyncStore.getState().loadFromSettings(map);
    useSlideshowStore.getState().loadFromSettings(map);
    loaded = true;
  } catch (error) {
    console.error("Erro ao inicializar store:", error);
    reportError("store.init", error);
  }
  // The first search handles its own failure; without the settings there is none.
  if (loaded) await useSongStore.getState().searchSongs("", ALL_CATEGORIES);
}
