import type { AreaRect } from "./types";

// Areas used before the settings are loaded and whenever a payload lacks one.
// The settings table below has different defaults (15 / 85), which apply once
// the stored settings have been read.
export const DEFAULT_TITLE_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 11 };
export const DEFAULT_CONTENT_AREA: AreaRect = {
  top: DEFAULT_TITLE_AREA.height,
  left: 0,
  width: 100,
  height: 100 - DEFAULT_TITLE_AREA.height,
};
export const DEFAULT_LYRICS_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 100 };
export const DEFAULT_BIBLE_TITLE_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 11 };
export const DEFAULT_BIBLE_CONTENT_AREA: AreaRect = {
  top: DEFAULT_BIBLE_TITLE_AREA.height,
  left: 0,
  width: 100,
  height: 100 - DEFAULT_BIBLE_TITLE_AREA.height,
};

export type Theme = "light" | "dark";
export type SettingsMap = Record<string, string>;

/** What each kind of setting reads as, from its stored text. */
interface KindValue {
  /** The text as stored. */
  text: string;
  /** The standard text-to-number conversion; a text that is not a finite number reads as the default. */
  number: number;
  /** True unless the text is exactly "false". */
  notFalse: boolean;
  /** True only for the text "true". */
  exactlyTrue: boolean;
  /** "light" and "dark" kept, any other text gives "dark". */
  theme: Theme;
  /** The text, null when it is empty. */
  textOrNull: string | null;
  /** Four number keys, the row's key followed by Top, Left, Width and Height. */
  area: AreaRect;
}
export type SettingKind = keyof KindValue;

type AreaText = Readonly<Record<keyof AreaRect, string>>;

/** The store that reads a row's key into its field. */
export type SettingsOwner = "settings" | "audio" | "sync";

type SettingRow = {
  [K in SettingKind]: {
    store: SettingsOwner;
    field: string;
    /** The stored key; null for a field that is never saved. */
    key: string | null;
    kind: K;
    /** The stored text used when the key is absent (null with no key). */
    stored: (K extends "area" ? AreaText : string) | null;
    /** The value before the settings are loaded, when it differs from what `stored` reads as. */
    initial?: KindValue[K];
  };
}[SettingKind];

/**
 * Every setting of the console, in the order of the stored keys. The store
 * types, the values before loading, DEFAULT_SETTINGS and the reading of the
 * stored map all come from this one list.
 */
export const SETTINGS_TABLE = [
  { store: "settings", field: "songBackground", key: "songBackground", kind: "text", stored: "/backgrounds/bg-song.png" },
  { store: "settings", field: "songBodyBackground", key: "songBodyBackground", kind: "text", stored: "/backgrounds/bg-song-body.png" },
  { store: "settings", field: "bibleBackground", key: "bibleBackground", kind: "text", stored: "/backgrounds/bg-bible.png" },
  { store: "settings", field: "projectionMode", key: "projectionMode", kind: "text", stored: "default" },
  { store: "settings", field: "theme", key: "theme", kind: "theme", stored: "system" },
  { store: "settings", field: "songTitleColor", key: "songTitleColor", kind: "text", stored: "#ffffff" },
  { store: "settings", field: "songLyricsColor", key: "songLyricsColor", kind: "text", stored: "#ffffff" },
  { store: "settings", field: "bibleTitleColor", key: "bibleTitleColor", kind: "text", stored: "#ffffff" },
  { store: "settings", field: "bibleLyricsColor", key: "bibleLyricsColor", kind: "text", stored: "#ffffff" },
  { store: "audio", field: "endProjectionOnAudioEnd", key: "endProjectionOnAudioEnd", kind: "notFalse", stored: "true" },
  { store: "sync", field: "autoSyncEnabled", key: "auto_sync_enabled", kind: "notFalse", stored: "true" },
  { store: "settings", field: "betaChannel", key: "betaChannel", kind: "exactlyTrue", stored: "false" },
  { store: "settings", field: "showSongNumber", key: "showSongNumber", kind: "notFalse", stored: "true" },
  { store: "settings", field: "betaNoticeSeenVersion", key: "betaNoticeSeenVersion", kind: "text", stored: "" },
  { store: "settings", field: "feedbackUserName", key: "feedback_user_name", kind: "text", stored: "" },
  { store: "settings", field: "feedbackUserEmail", key: "feedback_user_email", kind: "text", stored: "" },
  { store: "sync", field: "lastSyncAt", key: "last_sync_at", kind: "textOrNull", stored: "" },
  { store: "settings", field: "songTitleFont", key: "songTitleFont", kind: "text", stored: "Inter" },
  { store: "settings", field: "songTitleSize", key: "songTitleSize", kind: "number", stored: "32" },
  { store: "settings", field: "songTitleWeight", key: "songTitleWeight", kind: "text", stored: "bold" },
  { store: "settings", field: "songLyricsFont", key: "songLyricsFont", kind: "text", stored: "Inter" },
  { store: "settings", field: "songLyricsSize", key: "songLyricsSize", kind: "number", stored: "72" },
  { store: "settings", field: "songLyricsWeight", key: "songLyricsWeight", kind: "text", stored: "bold" },
  { store: "settings", field: "bibleTitleFont", key: "bibleTitleFont", kind: "text", stored: "Inter" },
  { store: "settings", field: "bibleTitleSize", key: "bibleTitleSize", kind: "number", stored: "40" },
  { store: "settings", field: "bibleTitleWeight", key: "bibleTitleWeight", kind: "text", stored: "bold" },
  { store: "settings", field: "bibleLyricsFont", key: "bibleLyricsFont", kind: "text", stored: "Inter" },
  { store: "settings", field: "bibleLyricsSize", key: "bibleLyricsSize", kind: "number", stored: "64" },
  { store: "settings", field: "bibleLyricsWeight", key: "bibleLyricsWeight", kind: "text", stored: "medium" },
  { store: "settings", field: "clockFont", key: "clockFont", kind: "text", stored: "Inter" },
  { store: "settings", field: "clockSize", key: "clockSize", kind: "number", stored: "120" },
  { store: "settings", field: "clockColor", key: "clockColor", kind: "text", stored: "#ffffff" },
  { store: "settings", field: "clockBgColor", key: "clockBgColor", kind: "text", stored: "#000000" },
  { store: "settings", field: "clockBackground", key: "clockBackground", kind: "text", stored: "" },
  { store: "settings", field: "clockPosition", key: "clockPosition", kind: "text", stored: "center" },
  {
    store: "settings",
    field: "titleArea",
    key: "titleArea",
    kind: "area",
    stored: { top: "0", left: "0", width: "100", height: "15" },
    initial: DEFAULT_TITLE_AREA,
  },
  {
    store: "settings",
    field: "contentArea",
    key: "contentArea",
    kind: "area",
    stored: { top: "15", left: "0", width: "100", height: "85" },
    initial: DEFAULT_CONTENT_AREA,
  },
  {
    store: "settings",
    field: "lyricsArea",
    key: "lyricsArea",
    kind: "area",
    stored: { top: "0", left: "0", width: "100", height: "100" },
    initial: DEFAULT_LYRICS_AREA,
  },
  {
    store: "settings",
    field: "bibleTitleArea",
    key: "bibleTitleArea",
    kind: "area",
    stored: { top: "0", left: "0", width: "100", height: "15" },
    initial: DEFAULT_BIBLE_TITLE_AREA,
  },
  {
    store: "settings",
    field: "bibleContentArea",
    key: "bibleContentArea",
    kind: "area",
    stored: { top: "15", left: "0", width: "100", height: "85" },
    initial: DEFAULT_BIBLE_CONTENT_AREA,
  },
  // Computed by the operator preview from the subtitle renderer's starting size; never saved.
  { store: "settings", field: "subtitleFontSize", key: null, kind: "number", stored: null, initial: 66 },
] as const satisfies readonly SettingRow[];

type Row = (typeof SETTINGS_TABLE)[number];
type RowOf<S extends SettingsOwner> = Extract<Row, { store: S }>;
type StoredRow = Extract<Row, { key: string }>;

/** Every field of a store that the table describes, with its type. */
export type SettingsOf<S extends SettingsOwner> = { [R in RowOf<S> as R["field"]]: KindValue[R["kind"]] };
/** The fields of a store that are read from the stored map. */
export type StoredSettingsOf<S extends SettingsOwner> = {
  [R in Extract<RowOf<S>, StoredRow> as R["field"]]: KindValue[R["kind"]];
};

const AREA_SIDES = [
  ["Top", "top"],
  ["Left", "left"],
  ["Width", "width"],
  ["Height", "height"],
] as const;

type KeysOfRow<R> = R extends { kind: "area"; key: infer K extends string }
  ? `${K}${(typeof AREA_SIDES)[number][0]}`
  : R extends { key: infer K extends string }
    ? K
    : never;

/** A stored key of the table (an area row stands for its four keys). */
export type SettingKey = KeysOfRow<Row>;

const storedRows = SETTINGS_TABLE.filter((row): row is StoredRow => row.key !== null);

/** The stored keys of a row and the texts a value is stored as, in the order they are saved. */
function keyedTexts(row: StoredRow, value: unknown): Array<[SettingKey, string]> {
  if (row.kind !== "area") return [[row.key, String(value)]];
  const area = value as Record<keyof AreaRect, unknown>;
  return AREA_SIDES.map(([suffix, side]) => [`${row.key}${suffix}`, String(area[side])]);
}

/** Every setting the console reads, with the text used when the key is not stored. */
export const DEFAULT_SETTINGS = Object.freeze(
  Object.fromEntries(storedRows.flatMap((row) => keyedTexts(row, row.stored))) as Record<SettingKey, string>,
);

/** The stored text, or the table's default when the key is absent (an empty text counts as stored). */
function readText(map: SettingsMap, key: SettingKey): string {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : DEFAULT_SETTINGS[key];
}

/**
 * The stored number. An empty text reads as 0, as the standard conversion gives;
 * a text that is not a finite number reads as the table's default, so that one
 * bad stored value cannot leave a size or an area without a number.
 */
function readNumber(map: SettingsMap, key: SettingKey): number {
  const value = Number(readText(map, key));
  return Number.isFinite(value) ? value : Number(DEFAULT_SETTINGS[key]);
}

function readRow(map: SettingsMap, row: StoredRow): KindValue[SettingKind] {
  switch (row.kind) {
    case "text":
      return readText(map, row.key);
    case "number":
      return readNumber(map, row.key);
    case "notFalse":
      return readText(map, row.key) !== "false";
    case "exactlyTrue":
      return readText(map, row.key) === "true";
    case "theme": {
      const theme = readText(map, row.key);
      return theme === "light" || theme === "dark" ? theme : "dark";
    }
    case "textOrNull":
      return readText(map, row.key) || null;
    case "area": {
      const area = {} as AreaRect;
      for (const [suffix, side] of AREA_SIDES) area[side] = readNumber(map, `${row.key}${suffix}`);
      return area;
    }
  }
}

/** Reads a store's fields from the stored map, as the table says. */
export function readSettings<S extends SettingsOwner>(map: SettingsMap, store: S): StoredSettingsOf<S> {
  const out: Record<string, unknown> = {};
  for (const row of storedRows) if (row.store === store) out[row.field] = readRow(map, row);
  return out as StoredSettingsOf<S>;
}

/** A store's fields before the settings are loaded: the stored defaults as read, unless a row says otherwise. */
export function initialSettings<S extends SettingsOwner>(store: S): SettingsOf<S> {
  const out: Record<string, unknown> = {};
  for (const row of SETTINGS_TABLE as readonly SettingRow[]) {
    if (row.store !== store) continue;
    out[row.field] = "initial" in row ? row.initial : readRow({}, row as StoredRow);
  }
  return out as SettingsOf<S>;
}

/** The keys a store's field is saved under and the text of each, in saving order (Top, Left, Width, Height for an area). */
export function storedTexts<S extends SettingsOwner, K extends keyof StoredSettingsOf<S>>(
  store: S,
  field: K,
  value: StoredSettingsOf<S>[K],
): Array<[SettingKey, string]> {
  const row = storedRows.find((r) => r.store === store && r.field === field);
  if (!row) throw new Error(`setting without a stored key: ${String(field)}`);
  return keyedTexts(row, value);
}
