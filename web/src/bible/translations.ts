// The translation loader: each translation is its own chunk, fetched and parsed
// once per page; loads run one at a time so two 4 MB parses never overlap.
import type { BibleBook } from "./model";

type Importer = () => Promise<{ default?: BibleBook[] }>;

const IMPORTERS: Record<string, Importer> = {
  ARC: () => import("bible-data:pt_arc"),
  ACF: () => import("bible-data:pt_acf"),
  ARA: () => import("bible-data:pt_ara"),
};

let importers: Record<string, Importer> = IMPORTERS;
const loaded = new Map<string, BibleBook[]>();
let queue: Promise<unknown> = Promise.resolve();

function slotOf(version: string): string {
  return version === "ACF" || version === "ARA" ? version : "ARC";
}

/** The books of a translation: "ACF", "ARA", anything else reads "ARC". */
export function loadBibleTranslation(version: string): Promise<BibleBook[]> {
  const slot = slotOf(version);
  const run = queue.then(async () => {
    const cached = loaded.get(slot);
    if (cached) return cached;
    const module = await importers[slot]();
    const books = Array.isArray(module?.default) ? module.default : [];
    loaded.set(slot, books);
    return books;
  });
  // A failure settles this turn of the queue without blocking the next one.
  queue = run.catch(() => undefined);
  return run;
}

/** For tests: forgets loaded translations and, when given, loads through other importers. */
export function resetBibleTranslations(replacement?: Record<string, Importer>): void {
  importers = replacement ?? IMPORTERS;
  loaded.clear();
  queue = Promise.resolve();
}
