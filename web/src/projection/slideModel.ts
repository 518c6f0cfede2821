// Turns songs and Bible passages into slides (short pieces of slide HTML) and a
// slide into the arguments of project_slide. Slide HTML holds escaped text, the
// line break "<br />" and the marker span; nothing else.
import type { Song } from "../bridge";
import { MARKER_OPEN, type AreaRect } from "../slides";
import { useSettingsStore, type SettingsValues } from "../settings";

export const BIBLE_COLLECTION = "Bíblia";
export const BR = "<br />";
const MARKER_CLOSE = "</span>";

/** A song, or a Bible passage {title, content, collection "Bíblia"}. */
export type SlideItem = Pick<Song, "title" | "content" | "collection"> &
  Partial<Pick<Song, "number" | "apiId" | "isOverride" | "subtitle">>;

export function isBibleItem(item: { collection?: string | null } | null | undefined): boolean {
  return item?.collection === BIBLE_COLLECTION;
}

export function escapeHtml(value: unknown): string {
  if (typeof value !== "string") return "";
  return value
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export function foldDiacritics(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

const NAMED_ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

/** Decodes character references; an unknown one is kept as written. */
export function decodeEntities(html: string): string {
  return html.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === "#") {
      const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED_ENTITIES[body.toLowerCase()] ?? whole;
  });
}

// ---------- search highlighting ----------

/** The folded, lower-cased text with, for each of its code units, the index of the original code unit. */
function foldWithMap(text: string): { folded: string; origin: number[] } {
  let folded = "";
  const origin: number[] = [];
  let i = 0;
  for (const ch of text) {
    const piece = foldDiacritics(ch).toLowerCase();
    for (let k = 0; k < piece.length; k++) origin.push(i);
    folded += piece;
    i += ch.length;
  }
  origin.push(text.length);
  return { folded, origin };
}

export function highlightInText(text: string, query: string): string {
  const q = foldDiacritics(query.trim()).toLowerCase();
  if (q === "") return escapeHtml(text);
  const { folded, origin } = foldWithMap(text);
  let out = "";
  let copied = 0;
  let from = 0;
  for (;;) {
    const at = folded.indexOf(q, from);
    if (at < 0) break;
    const start = origin[at];
    const end = origin[at + q.length];
    if (start < copied) {
      from = at + 1;
      continue;
    }
    out += escapeHtml(text.slice(copied, start));
    out += `<mark class="search-highlight">${escapeHtml(text.slice(start, end))}</mark>`;
    copied = end;
    from = at + q.length;
  }
  return out + escapeHtml(text.slice(copied));
}

export function highlightInHtml(html: string, query: string): string {
  if (query.trim() === "") return html;
  return html.replace(/(<[^>]*>)|([^<]+)/g, (_whole, tag: string | undefined, text: string | undefined) =>
    tag !== undefined ? tag : highlightInText(decodeEntities(text ?? ""), query),
  );
}

// ---------- lines and slides ----------

const WHOLE_LINE_MARKERS = new Set([
  "CORO",
  "REFRÃO",
  "BIS",
  "INSTRUMENTAL",
  "INSTRUMENTOS",
  "INTRO",
  "PONTE",
  "VARÕES",
  "SERVAS",
  "FINAL",
]);
const COUNTED_MARKER = /^(CORO|REFRÃO|BIS|INSTRUMENTAL|INSTRUMENTOS|INTRO|PONTE|CANTAR)\s+\d+X$/u;

const mark = (html: string) => `${MARKER_OPEN}${html}${MARKER_CLOSE}`;

/** Wraps section markers, or else each parenthesised remark, of one upper-case escaped song line. */
export function highlightMarkers(line: string): string {
  const trimmed = line.trim();
  const key = trimmed.toUpperCase().replace(/(\s*:)+$/, "");
  if (WHOLE_LINE_MARKERS.has(key) || COUNTED_MARKER.test(key)) return mark(trimmed);
  return line.replace(/\([^()\n]+\)/g, (run) => mark(run));
}

export function formatSlideLine(raw: string, isBible: boolean): string {
  let line = raw.trim();
  if (line === "") return "";
  const forced = line.startsWith("\\");
  if (forced) {
    line = line.slice(1).replace(/^\s+/, "");
    if (line === "") return "";
  }
  line = escapeHtml(line.replace(/<[^>]*>/g, ""));
  if (isBible) {
    if (/^\[[^\]]*\]$/.test(line)) return "";
    line = line.replace(/^\d+\.\s/, "");
  } else {
    line = highlightMarkers(line.toUpperCase());
  }
  return forced ? BR + line : line;
}

function slidesFromBlocks(content: string, isBible: boolean): string[] {
  return content.split("\n\n").map((block) =>
    block
      .split("\n")
      .map((line) => formatSlideLine(line, isBible))
      .join(BR),
  );
}

function slidesFromSubtitles(subtitles: string[], isBible: boolean): string[] {
  return subtitles
    .map((entry) =>
      String(entry ?? "")
        .split("\n")
        .map((line) => formatSlideLine(line, isBible))
        .filter((html) => html !== "")
        .join(BR),
    )
    .filter((html) => html !== "");
}

/**
 * Removes the trailing ",", "." or ";" of a slide line in subtitle mode. Only
 * characters of the text count: a tag or a character reference is never cut.
 */
export function dropTrailingPunctuation(html: string): string {
  const visible = decodeEntities(html.replace(/<[^>]*>/g, "")).trimEnd();
  const last = visible.slice(-1);
  if (last !== "," && last !== "." && last !== ";") return html;
  const tokens = html.match(/<[^>]*>|&(?:#x[0-9a-f]+|#\d+|[a-z]+);|[\s\S]/gi) ?? [];
  for (let i = tokens.length - 1; i >= 0; i--) {
    if (tokens[i] === last) {
      tokens.splice(i, 1);
      return tokens.join("");
    }
  }
  return html;
}

function slidesInLinePairs(content: string, isBible: boolean): string[] {
  const lines = content
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => formatSlideLine(line, isBible))
    .filter((html) => html !== "");
  const slides: string[] = [];
  for (let i = 0; i < lines.length; i += 2) {
    const pair = lines.slice(i, i + 2);
    pair[pair.length - 1] = dropTrailingPunctuation(pair[pair.length - 1]);
    slides.push(pair.join(BR));
  }
  return slides;
}

export function buildSlides(
  item: SlideItem | null | undefined,
  projectionMode: string = useSettingsStore.getState().projectionMode,
): string[] {
  if (!item) return [];
  const bible = isBibleItem(item);
  const content = item.content ?? "";
  if (projectionMode !== "subtitle") return slidesFromBlocks(content, bible);
  if (Array.isArray(item.subtitle) && item.subtitle.length > 0 && !item.isOverride && item.apiId) {
    return slidesFromSubtitles(item.subtitle, bible);
  }
  return slidesInLinePairs(content, bible);
}

// ---------- titles, backgrounds, payload ----------

export function songDisplayName(song: Pick<SlideItem, "title" | "number">, show: boolean): string {
  const parts: string[] = [];
  if (show && song.number) parts.push(String(song.number));
  if (song.title) parts.push(song.title);
  return parts.join(" - ");
}

export function slideTitle(item: SlideItem | null | undefined, index: number, show: boolean): string {
  if (!item) return "";
  if (isBibleItem(item)) {
    const block = (item.content ?? "").split("\n\n")[index];
    if (block === undefined) return "";
    const reference = /^\s*\[([^\]]*)\]/.exec(block);
    return reference ? reference[1] : item.title;
  }
  return index === 0 ? songDisplayName(item, show) : "";
}

export function slideBackground(
  item: SlideItem,
  index: number,
  songBackground: string,
  songBodyBackground: string,
  bibleBackground: string,
): string {
  if (isBibleItem(item)) return bibleBackground;
  return index === 0 ? songBackground : songBodyBackground;
}

export const SLIDE_SETTING_FIELDS = [
  "songBackground",
  "songBodyBackground",
  "bibleBackground",
  "songTitleColor",
  "showSongNumber",
  "songLyricsColor",
  "bibleTitleColor",
  "bibleLyricsColor",
  "songTitleFont",
  "songTitleSize",
  "songTitleWeight",
  "songLyricsFont",
  "songLyricsSize",
  "songLyricsWeight",
  "bibleTitleFont",
  "bibleTitleSize",
  "bibleTitleWeight",
  "bibleLyricsFont",
  "bibleLyricsSize",
  "bibleLyricsWeight",
  "projectionMode",
  "subtitleFontSize",
  "titleArea",
  "contentArea",
  "lyricsArea",
  "bibleTitleArea",
  "bibleContentArea",
] as const satisfies ReadonlyArray<keyof SettingsValues>;

export type SlideSettings = Pick<SettingsValues, (typeof SLIDE_SETTING_FIELDS)[number]>;

export function pickSlideSettings(state: SettingsValues): SlideSettings {
  const out = {} as Record<string, unknown>;
  for (const field of SLIDE_SETTING_FIELDS) out[field] = state[field];
  return out as SlideSettings;
}

/** The arguments of project_slide without `monitor`. */
export interface SlidePayload {
  content: string;
  background: string;
  itemType: "song" | "bible";
  title: string;
  titleColor: string;
  lyricsColor: string;
  titleFont: string;
  titleSize: number;
  titleWeight: string;
  lyricsFont: string;
  lyricsSize: number;
  lyricsWeight: string;
  projectionMode: string;
  titleArea: AreaRect;
  contentArea: AreaRect;
  lyricsArea: AreaRect;
  bibleTitleArea: AreaRect;
  bibleContentArea: AreaRect;
}

export function buildSlidePayload(
  item: SlideItem,
  slides: string[],
  index: number,
  s: SlideSettings = pickSlideSettings(useSettingsStore.getState()),
): SlidePayload | undefined {
  if (index < 0 || index >= slides.length) return undefined;
  const bible = isBibleItem(item);
  return {
    content: slides[index],
    background: slideBackground(item, index, s.songBackground, s.songBodyBackground, s.bibleBackground),
    itemType: bible ? "bible" : "song",
    title: slideTitle(item, index, s.showSongNumber),
    titleColor: bible ? s.bibleTitleColor : s.songTitleColor,
    lyricsColor: bible ? s.bibleLyricsColor : s.songLyricsColor,
    titleFont: bible ? s.bibleTitleFont : s.songTitleFont,
    titleSize: bible ? s.bibleTitleSize : s.songTitleSize,
    titleWeight: bible ? s.bibleTitleWeight : s.songTitleWeight,
    lyricsFont: bible ? s.bibleLyricsFont : s.songLyricsFont,
    lyricsSize:
      s.projectionMode === "subtitle" && !bible ? s.subtitleFontSize : bible ? s.bibleLyricsSize : s.songLyricsSize,
    lyricsWeight: bible ? s.bibleLyricsWeight : s.songLyricsWeight,
    projectionMode: s.projectionMode,
    titleArea: s.titleArea,
    contentArea: s.contentArea,
    lyricsArea: s.lyricsArea,
    bibleTitleArea: s.bibleTitleArea,
    bibleContentArea: s.bibleContentArea,
  };
}
