// The panel's two actions that reach beyond its own stores.
import { openUrl } from "../bridge";
import { useBibleStore } from "../bible";
import { useSettingsStore } from "../settings";
import { BIBLE_COLLECTION, slideTitle, songPageUrl } from "../projection";

/** Opens the song's page on the maker's site in the browser; anything but an https address is never opened. */
export function openSongPage(apiId: string | null | undefined): void {
  const url = songPageUrl(apiId);
  if (!url) return;
  openUrl(url).catch((error) => console.error("Erro ao abrir a página do louvor:", error));
}

/** Appends verse `index` of the selected passage to the Bible service list. */
export function addVerseToBiblePlaylist(index: number): void {
  const bible = useBibleStore.getState();
  const item = bible.selectedBibleSong;
  if (!item) return;
  const block = (item.content ?? "").split("\n\n")[index];
  if (block === undefined) return;
  bible.addToBiblePlaylist({
    title: slideTitle(item, index, useSettingsStore.getState().showSongNumber),
    content: block,
    collection: BIBLE_COLLECTION,
  });
}
