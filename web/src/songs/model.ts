// The songs screens' pure rules: titles with numbers, lyrics clean-up, the count
// line, the "Novo" group and the service list's moves. Nothing here reads a store.
import { ALL_CATEGORIES, errorKind } from "../bridge";

export const SONG_PAGE_SIZE = 100;
export { ALL_CATEGORIES };
export const CATEGORIES = [ALL_CATEGORIES, "Coletânea", "Avulsos", "CIA"] as const;
export const EDITOR_COLLECTIONS = ["CIA", "Avulsos"] as const;
export const SEARCH_PAUSE_MS = 300;
export const NEW_SONG_WINDOW_MS = 48 * 60 * 60 * 1000;

export interface ParsedTitle {
  number: number | null;
  title: string;
}

const NUMBERED_TITLE = /^(\d+)\s+-\s+([\s\S]+)$/;

/** "12 - Nome" → {12, "Nome"}; anything else is a title without a number. */
export function parseSongTitle(text: string): ParsedTitle {
  const whole = text.trim();
  const match = NUMBERED_TITLE.exec(text);
  if (!match) return { number: null, title: whole };
  const rest = match[2].trim();
  // "12 -" followed only by blanks names no song: the text is the title as typed.
  if (rest === "") return { number: null, title: whole };
  return { number: parseInt(match[1], 10), title: rest };
}

export function formatSongTitle(number: number | null | undefined, title: string): string {
  return number === null || number === undefined ? title : `${number} - ${title}`;
}

/** Every line trimmed, lines joined by a line feed, the whole trimmed. */
export function normalizeLyrics(text: string): string {
  return text
    .split("\n")
    .map((line) => line.trim())
    .join("\n")
    .trim();
}

export const isDuplicateError = (error: unknown): boolean => errorKind(error) === "duplicate";

export const isColetaneaCollection = (name: string | null | undefined): boolean =>
  (name ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").trim().toLowerCase() === "coletanea";

/** The line under the search box. */
export function songCountText(loaded: number, total: number): string {
  if (loaded < total) return `Exibindo ${loaded} de ${total} louvores`;
  return total === 1 ? `${total} louvor` : `${total} louvores`;
}

/**
 * A time text of the back end or of this page as milliseconds since the epoch,
 * or NaN. A text without a zone ("2024-05-01 10:00:00", as SQLite writes it) is UTC.
 */
export function parseTimestamp(text: string | null | undefined): number {
  if (!text) return NaN;
  let iso = text.trim().replace(" ", "T");
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(iso)) iso += "Z";
  return Date.parse(iso);
}

export function isNewSong(addedAt: string | null | undefined, now: number): boolean {
  const at = parseTimestamp(addedAt);
  return Number.isFinite(at) && now - at < NEW_SONG_WINDOW_MS;
}

/** The "Novo" group exists only for the whole library with an empty box. */
export function splitNewSongs<T extends { addedAt: string | null }>(
  songs: T[],
  query: string,
  category: string,
  now: number,
): { fresh: T[]; regular: T[] } {
  if (query !== "" || category !== ALL_CATEGORIES) return { fresh: [], regular: songs };
  const fresh: T[] = [];
  const regular: T[] = [];
  for (const song of songs) (isNewSong(song.addedAt, now) ? fresh : regular).push(song);
  return { fresh, regular };
}

/**
 * A Bible service-list title "Livro 3:16" as book, chapter and verse; the last
 * blank before the chapter splits the book ("1 João 3:16" → "1 João").
 */
export function parseVerseTitle(title: string): { book: string; chapter: number; verse: number } | null {
  const match = /^(.+) (\d+):(\d+)$/.exec(title);
  if (!match) return null;
  return { book: match[1], chapter: parseInt(match[2], 10), verse: parseInt(match[3], 10) };
}

export interface SaveRequest {
  title: string;
  number: number | null;
  lyrics: string;
}

/**
 * What the editor stores for its fields: the number typed before the title,
 * else the number the song already had; title and lyrics in capitals. Null
 * while the title or the lyrics are blank.
 */
export function editorSaveRequest(editorTitle: string, editorContent: string, editorNumber: number | null): SaveRequest | null {
  if (editorTitle.trim() === "" || editorContent.trim() === "") return null;
  const parsed = parseSongTitle(editorTitle);
  return {
    title: parsed.title.toUpperCase(),
    number: parsed.number ?? editorNumber,
    lyrics: normalizeLyrics(editorContent).toUpperCase(),
  };
}
