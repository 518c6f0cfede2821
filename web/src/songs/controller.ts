// What the songs screens do across stores: selecting a song or a Bible text
// of a service list.
import type { Song } from "../bridge";
import { chooseBiblePlaylistEntry, type BibleItem } from "../bible";
import { useSongStore } from "./songStore";

export function selectSong(song: Song): void {
  const store = useSongStore.getState();
  store.setSelectedSong(song);
  store.setActiveSlideIndex(0);
}

/**
 * A Bible text of the service list: a "Livro 3:16" entry opens its whole
 * chapter in the translation on screen at that verse; any other text goes
 * back on screen as it was added.
 */
export function selectBibleText(item: BibleItem): void {
  chooseBiblePlaylistEntry(item);
}
