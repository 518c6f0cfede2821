// The phone page's texts, the shapes it reads from the console's snapshot and
// replies, and the pure rules of its screens. No React, no socket.
import { BIBLE_LABELS } from "../slides";

export interface RemoteItem {
  kind: "song" | "bible" | string;
  id?: number;
  title?: string;
  collection?: string;
}

export interface PlaylistEntry {
  position: number;
  id?: number;
  title?: string;
  collection?: string;
}

/** What the console publishes for phones; only the fields the page reads. */
export interface RemoteSnapshot {
  isProjecting: boolean;
  isFrozen: boolean;
  item?: RemoteItem | null;
  slides: unknown[];
  activeIndex: number;
  playlist: PlaylistEntry[];
  bibleVersion?: string;
  slide?: Record<string, unknown> | null;
}

export const TOAST_DURATION_MS = 3000;
export const FROZEN_BLOCKED_COMMANDS: readonly string[] = ["next", "prev", "goto", "clear"];
export const STOP_CONFIRM_MS = 3000;
export const SEARCH_DEBOUNCE_MS = 250;
export const SONG_PAGE_SIZE = 50;
export const CLICK_GUARD_MS = 400;

export const TOAST_TEXTS = {
  unfreezeToChange: "Descongele antes de mudar",
  unfreezeToClear: "Descongele antes de parar",
  stale: "Já mudou, atualizado",
  failed: "Não foi possível projetar",
  empty: "Nada na tela",
} as const;

export const ISSUE_TEXTS: Record<string, string> = {
  bad_credentials: "Código incorreto",
  throttled: "Código renovado. Peça o novo no computador",
  too_many_devices: "Muitos aparelhos conectados. Desconecte um no computador e tente de novo",
  protocol: "Atualize a página",
  unreachable: "Não alcançamos o computador. Confira o mesmo Wi-Fi",
};

/** The text for a login issue; a reason this page does not know gets the reload advice. */
export const issueText = (issue: string): string =>
  Object.hasOwn(ISSUE_TEXTS, issue) ? ISSUE_TEXTS[issue] : ISSUE_TEXTS.protocol;

/**
 * The name the console shows for a Bible slot ("ACF" carries the BLIVRE text);
 * a version this page does not know is shown as it came.
 */
export const versionLabel = (version: string): string =>
  Object.hasOwn(BIBLE_LABELS, version) ? BIBLE_LABELS[version as keyof typeof BIBLE_LABELS] : version;

export type TabId = "live" | "songs" | "bible" | "playlist";

export const TAB_ORDER: readonly TabId[] = ["live", "songs", "bible", "playlist"];

export const TAB_LABELS: Record<TabId, string> = {
  live: "Ao vivo",
  songs: "Louvores",
  bible: "Bíblia",
  playlist: "Playlist",
};

export function statusLabel(phase: string): string {
  if (phase === "reconnecting") return "Reconectando...";
  if (phase === "connecting") return "Conectando...";
  return "Conectado";
}

/** The toast for a command's reply, or null; `frozen` is read after the reply came. */
export function replyToast(status: string, frozen: boolean): string | null {
  switch (status) {
    case "stale":
      return TOAST_TEXTS.stale;
    case "error":
      return TOAST_TEXTS.failed;
    case "busy":
      return frozen ? TOAST_TEXTS.unfreezeToChange : TOAST_TEXTS.empty;
    default:
      return null;
  }
}

/** The neighbouring tab for the tab bar's keys, wrapping around; null for other keys. */
export function tabForKey(current: TabId, key: string): TabId | null {
  const index = TAB_ORDER.indexOf(current);
  const last = TAB_ORDER.length - 1;
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return TAB_ORDER[index === last ? 0 : index + 1];
    case "ArrowLeft":
    case "ArrowUp":
      return TAB_ORDER[index === 0 ? last : index - 1];
    case "Home":
      return TAB_ORDER[0];
    case "End":
      return TAB_ORDER[last];
    default:
      return null;
  }
}

// --- replies of the browsing tabs ---

export interface SongHit {
  id: number;
  title: string;
  collection: string | null;
  number: number | null;
}

export interface BookEntry {
  name: string;
  chapters: number;
}

export interface VerseEntry {
  number: number;
  text: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object";

function listOf<T>(data: unknown, member: string, keep: (entry: Record<string, unknown>) => T | null): T[] | null {
  if (!isObject(data) || !Array.isArray(data[member])) return null;
  const out: T[] = [];
  for (const entry of data[member] as unknown[]) {
    const kept = isObject(entry) ? keep(entry) : null;
    if (kept) out.push(kept);
  }
  return out;
}

export const parseSongs = (data: unknown): SongHit[] | null =>
  listOf(data, "songs", (e) =>
    typeof e.id === "number" && typeof e.title === "string"
      ? {
          id: e.id,
          title: e.title,
          collection: typeof e.collection === "string" ? e.collection : null,
          number: typeof e.number === "number" ? e.number : null,
        }
      : null,
  );

export function parseBooks(data: unknown): { version: string; books: BookEntry[] } | null {
  const books = listOf(data, "books", (e) =>
    typeof e.name === "string" && typeof e.chapters === "number" ? { name: e.name, chapters: e.chapters } : null,
  );
  if (!books) return null;
  const version = (data as Record<string, unknown>).version;
  return { version: typeof version === "string" ? version : "", books };
}

export const parseVerses = (data: unknown): VerseEntry[] | null =>
  listOf(data, "verses", (e) =>
    typeof e.number === "number" && typeof e.text === "string" ? { number: e.number, text: e.text } : null,
  );

// --- Bible verse runs ---

export interface VerseRun {
  first: number;
  last: number;
}

/** The run after a tap on verse n: a first tap picks, a second extends, a third starts again. */
export function tapVerse(run: VerseRun | null, n: number): VerseRun {
  if (!run || run.first !== run.last) return { first: n, last: n };
  const s = run.first;
  return n < s ? { first: n, last: s } : { first: s, last: n };
}

export function runReference(book: string, chapter: number, run: VerseRun): string {
  const verses = run.first === run.last ? `${run.first}` : `${run.first}-${run.last}`;
  return `${book} ${chapter}:${verses}`;
}

export function runVerses(run: VerseRun): number[] {
  const out: number[] = [];
  for (let v = run.first; v <= run.last; v++) out.push(v);
  return out;
}

/**
 * The playlist entries a row can show: each needs a numeric position (what
 * "selectFromPlaylist" sends back); a title or collection that is no text is
 * left out. A malformed entry is skipped, never the whole list.
 */
export function playlistEntries(playlist: unknown): PlaylistEntry[] {
  if (!Array.isArray(playlist)) return [];
  const out: PlaylistEntry[] = [];
  for (const entry of playlist) {
    if (!isObject(entry) || typeof entry.position !== "number" || !Number.isFinite(entry.position)) continue;
    out.push({
      position: entry.position,
      id: typeof entry.id === "number" ? entry.id : undefined,
      title: typeof entry.title === "string" ? entry.title : undefined,
      collection: typeof entry.collection === "string" ? entry.collection : undefined,
    });
  }
  return out;
}

/** Whether a playlist entry is the song the console has on its current item. */
export function isCurrentEntry(entry: PlaylistEntry, item: RemoteItem | null | undefined): boolean {
  return entry.id !== undefined && entry.id !== null && !!item && item.kind === "song" && item.id === entry.id;
}

/** Whether something is on screen for the live tab's controls. */
export const hasSomethingOnScreen = (snapshot: RemoteSnapshot | null): boolean =>
  !!snapshot && snapshot.isProjecting && !!snapshot.item;
