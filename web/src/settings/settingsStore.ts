import { create } from "zustand";
import {
  DEFAULT_BIBLE_CONTENT_AREA,
  DEFAULT_BIBLE_TITLE_AREA,
  DEFAULT_CONTENT_AREA,
  DEFAULT_LYRICS_AREA,
  DEFAULT_TITLE_AREA,
  readArea,
  readExactlyTrue,
  readNotFalse,
  readNumber,
  readText,
  type SettingsMap,
} from "../slides";
import type { AreaRect } from "../slides";
import { saveSetting } from "../diagnostics";

export type Theme = "light" | "dark";

export interface SettingsValues {
  songBackground: string;
  songBodyBackground: string;
  bibleBackground: string;
  songTitleColor: string;
  songLyricsColor: string;
  bibleTitleColor: string;
  bibleLyricsColor: string;
  songTitleFont: string;
  songLyricsFont: string;
  bibleTitleFont: string;
  bibleLyricsFont: string;
  songTitleSize: number;
  songLyricsSize: number;
  bibleTitleSize: number;
  bibleLyricsSize: number;
  songTitleWeight: string;
  songLyricsWeight: string;
  bibleTitleWeight: string;
  bibleLyricsWeight: string;
  projectionMode: string;
  subtitleFontSize: number;
  clockFont: string;
  clockSize: number;
  clockColor: string;
  clockBgColor: string;
  clockBackground: string;
  clockPosition: string;
  titleArea: AreaRect;
  contentArea: AreaRect;
  lyricsArea: AreaRect;
  bibleTitleArea: AreaRect;
  bibleContentArea: AreaRect;
  theme: Theme;
  showSongNumber: boolean;
  betaChannel: boolean;
  betaNoticeSeenVersion: string;
  feedbackUserName: string;
  feedbackUserEmail: string;
}

export const INITIAL_SETTINGS: SettingsValues = {
  songBackground: "/backgrounds/bg-song.png",
  songBodyBackground: "/backgrounds/bg-song-body.png",
  bibleBackground: "/backgrounds/bg-bible.png",
  songTitleColor: "#ffffff",
  songLyricsColor: "#ffffff",
  bibleTitleColor: "#ffffff",
  bibleLyricsColor: "#ffffff",
  songTitleFont: "Inter",
  songLyricsFont: "Inter",
  bibleTitleFont: "Inter",
  bibleLyricsFont: "Inter",
  songTitleSize: 32,
  songLyricsSize: 72,
  bibleTitleSize: 40,
  bibleLyricsSize: 64,
  songTitleWeight: "bold",
  songLyricsWeight: "bold",
  bibleTitleWeight: "bold",
  bibleLyricsWeight: "medium",
  projectionMode: "default",
  subtitleFontSize: 66,
  clockFont: "Inter",
  clockSize: 120,
  clockColor: "#ffffff",
  clockBgColor: "#000000",
  clockBackground: "",
  clockPosition: "center",
  titleArea: DEFAULT_TITLE_AREA,
  contentArea: DEFAULT_CONTENT_AREA,
  lyricsArea: DEFAULT_LYRICS_AREA,
  bibleTitleArea: DEFAULT_BIBLE_TITLE_AREA,
  bibleContentArea: DEFAULT_BIBLE_CONTENT_AREA,
  theme: "dark",
  showSongNumber: true,
  betaChannel: false,
  betaNoticeSeenVersion: "",
  feedbackUserName: "",
  feedbackUserEmail: "",
};

/** Reads the settings map into the store's fields, as the defaults table says. */
export function settingsFromMap(map: SettingsMap): Omit<SettingsValues, "subtitleFontSize"> {
  const theme = readText(map, "theme");
  return {
    songBackground: readText(map, "songBackground"),
    songBodyBackground: readText(map, "songBodyBackground"),
    bibleBackground: readText(map, "bibleBackground"),
    songTitleColor: readText(map, "songTitleColor"),
    songLyricsColor: readText(map, "songLyricsColor"),
    bibleTitleColor: readText(map, "bibleTitleColor"),
    bibleLyricsColor: readText(map, "bibleLyricsColor"),
    songTitleFont: readText(map, "songTitleFont"),
    songLyricsFont: readText(map, "songLyricsFont"),
    bibleTitleFont: readText(map, "bibleTitleFont"),
    bibleLyricsFont: readText(map, "bibleLyricsFont"),
    songTitleSize: readNumber(map, "songTitleSize"),
    songLyricsSize: readNumber(map, "songLyricsSize"),
    bibleTitleSize: readNumber(map, "bibleTitleSize"),
    bibleLyricsSize: readNumber(map, "bibleLyricsSize"),
    songTitleWeight: readText(map, "songTitleWeight"),
    songLyricsWeight: readText(map, "songLyricsWeight"),
    bibleTitleWeight: readText(map, "bibleTitleWeight"),
    bibleLyricsWeight: readText(map, "bibleLyricsWeight"),
    projectionMode: readText(map, "projectionMode"),
    clockFont: readText(map, "clockFont"),
    clockSize: readNumber(map, "clockSize"),
    clockColor: readText(map, "clockColor"),
    clockBgColor: readText(map, "clockBgColor"),
    clockBackground: readText(map, "clockBackground"),
    clockPosition: readText(map, "clockPosition"),
    titleArea: readArea(map, "titleArea"),
    contentArea: readArea(map, "contentArea"),
    lyricsArea: readArea(map, "lyricsArea"),
    bibleTitleArea: readArea(map, "bibleTitleArea"),
    bibleContentArea: readArea(map, "bibleContentArea"),
    theme: theme === "light" || theme === "dark" ? theme : "dark",
    showSongNumber: readNotFalse(map, "showSongNumber"),
    betaChannel: readExactlyTrue(map, "betaChannel"),
    betaNoticeSeenVersion: readText(map, "betaNoticeSeenVersion"),
    feedbackUserName: readText(map, "feedback_user_name"),
    feedbackUserEmail: readText(map, "feedback_user_email"),
  };
}

type Setter<T> = (value: T) => void;
type AreaField = "titleArea" | "contentArea" | "lyricsArea" | "bibleTitleArea" | "bibleContentArea";
type PlainField = Exclude<keyof SettingsValues, AreaField | "subtitleFontSize" | "feedbackUserEmail">;
type SetterName<K extends string> = `set${Capitalize<K>}`;

export type SettingsActions = { [K in PlainField as SetterName<K>]: Setter<SettingsValues[K]> } & {
  [K in AreaField as SetterName<K>]: Setter<AreaRect>;
} & {
  setSubtitleFontSize: Setter<number>;
  loadFromSettings: (map: SettingsMap) => void;
};

export type SettingsState = SettingsValues & SettingsActions;

const capital = (s: string) => s[0].toUpperCase() + s.slice(1);

// Stored keys that differ from the field name.
const KEY_OF_FIELD: Partial<Record<keyof SettingsValues, string>> = { feedbackUserName: "feedback_user_name" };

const AREA_LABEL: Record<AreaField, string> = {
  titleArea: "Title area updated:",
  contentArea: "Content area updated:",
  lyricsArea: "Lyrics area updated:",
  bibleTitleArea: "Bible title area updated:",
  bibleContentArea: "Bible content area updated:",
};

export const useSettingsStore = create<SettingsState>()((set) => {
  const actions: Record<string, unknown> = {};
  for (const field of Object.keys(INITIAL_SETTINGS) as Array<keyof SettingsValues>) {
    if (field === "subtitleFontSize" || field === "feedbackUserEmail") continue;
    if (field in AREA_LABEL) {
      const areaField = field as AreaField;
      actions[`set${capital(field)}`] = (area: AreaRect) => {
        set({ [areaField]: area } as Partial<SettingsValues>);
        saveSetting(`${field}Top`, String(area.top));
        saveSetting(`${field}Left`, String(area.left));
        saveSetting(`${field}Width`, String(area.width));
        saveSetting(`${field}Height`, String(area.height));
        console.log(AREA_LABEL[areaField], area);
      };
      continue;
    }
    actions[`set${capital(field)}`] = (value: string | number | boolean) => {
      set({ [field]: value } as Partial<SettingsValues>);
      saveSetting(KEY_OF_FIELD[field] ?? field, String(value));
    };
  }
  return {
    ...INITIAL_SETTINGS,
    ...(actions as Omit<SettingsActions, "setSubtitleFontSize" | "loadFromSettings">),
    setSubtitleFontSize: (size) => set({ subtitleFontSize: size }),
    loadFromSettings: (map) => set(settingsFromMap(map)),
  };
});
