// The Bible browser's actions on the Bible store.
import { useBibleStore } from "./bibleStore";
import type { BibleItem } from "./bibleStore";
import {
  bibleChapterItem,
  bibleVerseItem,
  chapterTitle,
  findBook,
  parseVerseTitle,
  refreshedChapterContent,
  refreshedPlaylist,
  type BibleBook,
  type BibleVerse,
} from "./model";

// The books of the translation on screen, for choices made outside the browser.
let shownBooks: BibleBook[] = [];

export function setShownBibleBooks(books: BibleBook[]): void {
  shownBooks = books;
}

/** Rebuilds the selected chapter and the service list's verse entries from a newly loaded translation. */
export function refreshBibleItems(books: BibleBook[]): void {
  const store = useBibleStore.getState();
  const content = refreshedChapterContent(store.selectedBibleSong, books);
  if (content !== null) store.refreshBibleSong(content);
  const list = refreshedPlaylist(store.biblePlaylist, books);
  if (list) store.setBiblePlaylist(list);
}

export function selectBibleChapter(book: BibleBook, chapter: number): void {
  const item = bibleChapterItem(book, chapter);
  if (!item) return;
  const store = useBibleStore.getState();
  store.setSelectedBibleSong(item);
  store.setActiveBibleSlideIndex(0);
}

export function selectBibleVerse(book: BibleBook, chapter: number, verse: number): void {
  const store = useBibleStore.getState();
  if (store.selectedBibleSong?.title !== chapterTitle(book.name, chapter)) {
    const item = bibleChapterItem(book, chapter);
    if (!item) return;
    store.setSelectedBibleSong(item);
  }
  useBibleStore.getState().setActiveBibleSlideIndex(verse - 1);
}

export function addBibleVerse(book: BibleBook, chapter: number, verse: BibleVerse): void {
  useBibleStore.getState().addToBiblePlaylist(bibleVerseItem(book, chapter, verse));
}

/** Choosing a service-list entry: a verse reference opens its whole chapter at that verse. */
export function chooseBiblePlaylistEntry(entry: BibleItem, books: BibleBook[] = shownBooks): void {
  const store = useBibleStore.getState();
  const ref = parseVerseTitle(entry.title);
  if (!ref) {
    store.setSelectedBibleSong(entry);
    return;
  }
  const item = bibleChapterItem(findBook(books, ref.bookName), ref.chapter);
  if (!item) return;
  store.setSelectedBibleSong(item);
  store.setActiveBibleSlideIndex(ref.verse - 1);
}
