// The translation loader: each translation is its own gzipped JSON asset,
// fetched and parsed once per page; loads run one at a time so two 4 MB parses
// never overlap.
import arcAddress from "bible-data:pt_arc";
import acfAddress from "bible-data:pt_acf";
import araAddress from "bible-data:pt_ara";
import type { BibleBook } from "./model";

/** Fetches one translation's text and parses it. */
type Fetcher = () => Promise<unknown>;

async function fetchTranslation(address: string): Promise<unknown> {
  const response = await fetch(address);
  if (!response.ok || !response.body) throw new Error(`Texto bíblico indisponível (status ${response.status})`);
  // Inflated while it arrives; the JSON text is parsed once it is whole.
  const text = await new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).text();
  return JSON.parse(text);
}

const FETCHERS: Record<string, Fetcher> = {
  ARC: () => fetchTranslation(arcAddress),
  ACF: () => fetchTranslation(acfAddress),
  ARA: () => fetchTranslation(araAddress),
};

let fetchers: Record<string, Fetcher> = FETCHERS;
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
    const data = await fetchers[slot]();
    const books = Array.isArray(data) ? (data as BibleBook[]) : [];
    loaded.set(slot, books);
    return books;
  });
  // A failure settles this turn of the queue without blocking the next one.
  queue = run.catch(() => undefined);
  return run;
}

/** For tests: forgets loaded translations and, when given, loads through other fetchers. */
export function resetBibleTranslations(replacement?: Record<string, Fetcher>): void {
  fetchers = replacement ?? FETCHERS;
  loaded.clear();
  queue = Promise.resolve();
}
