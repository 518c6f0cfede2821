// What the songs screens do across stores: selecting a song or a Bible text
// of a service list.
import type { Song } from "../bridge";
import { useBibleStore, type BibleItem } from "../bible";
import { useSongStore } from "./songStore";

export function selectSong(song: Song): void {
  const store = useSongStore.getState();
  store.setSelectedSong(song);
  store.setActiveSlideIndex(0);
}

/**
 * A Bible text of the service list goes back on screen as it was added. The
 * Bible browser, once it holds the translations, finds the chapter of a
 * "Livro 3:16" title instead and lands on that verse.
 */
export function selectBibleText(item: BibleItem): void {
  const bible = useBibleStore.getState();
  bible.setSelectedBibleSong(item);
  bible.setActiveBibleSlideIndex(0);
}
