export { useBibleStore } from "./bibleStore";
export type { BibleItem, BibleState } from "./bibleStore";
