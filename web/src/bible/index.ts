// The Bible tab: the translations, the Bible store, the browser and its panel.
export { useBibleStore } from "./bibleStore";
export type { BibleItem, BibleState } from "./bibleStore";
export {
  BIBLE_LABELS,
  BIBLE_VERSIONS,
  bibleChapterItem,
  bibleHeading,
  bibleLabel,
  bibleVersesOf,
  formatBibleChapter,
} from "./model";
export type { BibleBook, BibleVerse, BibleVersion } from "./model";
export { loadBibleTranslation } from "./translations";
export { chooseBiblePlaylistEntry, refreshBibleItems } from "./controller";
export { useBibleBrowser } from "./useBibleBrowser";
export type { BibleBrowser } from "./useBibleBrowser";
export { BiblePanel } from "./BiblePanel";
