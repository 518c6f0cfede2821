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

/** Every setting the console reads, with the text used when the key is not stored. */
export const DEFAULT_SETTINGS = {
  songBackground: "/backgrounds/bg-song.png",
  songBodyBackground: "/backgrounds/bg-song-body.png",
  bibleBackground: "/backgrounds/bg-bible.png",
  projectionMode: "default",
  theme: "system",
  songTitleColor: "#ffffff",
  songLyricsColor: "#ffffff",
  bibleTitleColor: "#ffffff",
  bibleLyricsColor: "#ffffff",
  endProjectionOnAudioEnd: "true",
  auto_sync_enabled: "true",
  betaChannel: "false",
  showSongNumber: "true",
  betaNoticeSeenVersion: "",
  feedback_user_name: "",
  feedback_user_email: "",
  last_sync_at: "",
  songTitleFont: "Inter",
  songTitleSize: "32",
  songTitleWeight: "bold",
  songLyricsFont: "Inter",
  songLyricsSize: "72",
  songLyricsWeight: "bold",
  bibleTitleFont: "Inter",
  bibleTitleSize: "40",
  bibleTitleWeight: "bold",
  bibleLyricsFont: "Inter",
  bibleLyricsSize: "64",
  bibleLyricsWeight: "medium",
  clockFont: "Inter",
  clockSize: "120",
  clockColor: "#ffffff",
  clockBgColor: "#000000",
  clockBackground: "",
  clockPosition: "center",
  titleAreaTop: "0",
  titleAreaLeft: "0",
  titleAreaWidth: "100",
  titleAreaHeight: "15",
  contentAreaTop: "15",
  contentAreaLeft: "0",
  contentAreaWidth: "100",
  contentAreaHeight: "85",
  lyricsAreaTop: "0",
  lyricsAreaLeft: "0",
  lyricsAreaWidth: "100",
  lyricsAreaHeight: "100",
  bibleTitleAreaTop: "0",
  bibleTitleAreaLeft: "0",
  bibleTitleAreaWidth: "100",
  bibleTitleAreaHeight: "15",
  bibleContentAreaTop: "15",
  bibleContentAreaLeft: "0",
  bibleContentAreaWidth: "100",
  bibleContentAreaHeight: "85",
} as const satisfies Record<string, string>;

export type SettingKey = keyof typeof DEFAULT_SETTINGS;
export type SettingsMap = Record<string, string>;

/** The stored text, or the table's default when the key is absent (an empty text counts as stored). */
export function readText(map: SettingsMap, key: SettingKey): string {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : DEFAULT_SETTINGS[key];
}

/**
 * The stored number. An empty text reads as 0, as the standard conversion gives;
 * a text that is not a finite number reads as the table's default, so that one
 * bad stored value cannot leave a size or an area without a number.
 */
export function readNumber(map: SettingsMap, key: SettingKey): number {
  const value = Number(readText(map, key));
  return Number.isFinite(value) ? value : Number(DEFAULT_SETTINGS[key]);
}

/** True unless the text is exactly "false". */
export function readNotFalse(map: SettingsMap, key: SettingKey): boolean {
  return readText(map, key) !== "false";
}

/** True only for the text "true". */
export function readExactlyTrue(map: SettingsMap, key: SettingKey): boolean {
  return readText(map, key) === "true";
}

type AreaPrefix = "titleArea" | "contentArea" | "lyricsArea" | "bibleTitleArea" | "bibleContentArea";

export function readArea(map: SettingsMap, prefix: AreaPrefix): AreaRect {
  return {
    top: readNumber(map, `${prefix}Top`),
    left: readNumber(map, `${prefix}Left`),
    width: readNumber(map, `${prefix}Width`),
    height: readNumber(map, `${prefix}Height`),
  };
}
