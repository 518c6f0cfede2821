import { create } from "zustand";
import {
  initialSettings,
  readSettings,
  storedTexts,
  type AreaRect,
  type SettingsMap,
  type SettingsOf,
  type StoredSettingsOf,
} from "../slides";
import { saveSetting } from "../diagnostics";

export type { Theme } from "../slides";

/** The fields of useSettingsStore, as the settings table describes them. */
export type SettingsValues = SettingsOf<"settings">;
type StoredSettings = StoredSettingsOf<"settings">;

export const INITIAL_SETTINGS: SettingsValues = initialSettings("settings");

/** Reads the settings map into the store's fields, as the settings table says. */
export function settingsFromMap(map: SettingsMap): StoredSettings {
  return readSettings(map, "settings");
}

type Setter<T> = (value: T) => void;
type SetterName<K extends string> = `set${Capitalize<K>}`;
type AreaField = { [K in keyof StoredSettings]: StoredSettings[K] extends AreaRect ? K : never }[keyof StoredSettings];
// The feedback dialog saves the e-mail itself, together with the name.
type NamedSetterField = Exclude<keyof StoredSettings, "feedbackUserEmail">;

export type SettingsActions = { [K in NamedSetterField as SetterName<K>]: Setter<SettingsValues[K]> } & {
  setSubtitleFontSize: Setter<number>;
  loadFromSettings: (map: SettingsMap) => void;
};

export type SettingsState = SettingsValues & SettingsActions;

const AREA_LABEL: Record<AreaField, string> = {
  titleArea: "Title area updated:",
  contentArea: "Content area updated:",
  lyricsArea: "Lyrics area updated:",
  bibleTitleArea: "Bible title area updated:",
  bibleContentArea: "Bible content area updated:",
};

const isAreaField = (field: string): field is AreaField => Object.prototype.hasOwnProperty.call(AREA_LABEL, field);

export const useSettingsStore = create<SettingsState>()((set) => {
  /** Sets a field, then saves it under its key(s); the save is not waited for. */
  const write = <K extends keyof StoredSettings>(field: K, value: StoredSettings[K]) => {
    set({ [field]: value } as Pick<StoredSettings, K>);
    for (const [key, text] of storedTexts("settings", field, value)) saveSetting(key, text);
    if (isAreaField(field)) console.log(AREA_LABEL[field], value);
  };
  return {
    ...INITIAL_SETTINGS,
    setSongBackground: (value) => write("songBackground", value),
    setSongBodyBackground: (value) => write("songBodyBackground", value),
    setBibleBackground: (value) => write("bibleBackground", value),
    setProjectionMode: (value) => write("projectionMode", value),
    setTheme: (value) => write("theme", value),
    setSongTitleColor: (value) => write("songTitleColor", value),
    setSongLyricsColor: (value) => write("songLyricsColor", value),
    setBibleTitleColor: (value) => write("bibleTitleColor", value),
    setBibleLyricsColor: (value) => write("bibleLyricsColor", value),
    setBetaChannel: (value) => write("betaChannel", value),
    setShowSongNumber: (value) => write("showSongNumber", value),
    setBetaNoticeSeenVersion: (value) => write("betaNoticeSeenVersion", value),
    setFeedbackUserName: (value) => write("feedbackUserName", value),
    setSongTitleFont: (value) => write("songTitleFont", value),
    setSongTitleSize: (value) => write("songTitleSize", value),
    setSongTitleWeight: (value) => write("songTitleWeight", value),
    setSongLyricsFont: (value) => write("songLyricsFont", value),
    setSongLyricsSize: (value) => write("songLyricsSize", value),
    setSongLyricsWeight: (value) => write("songLyricsWeight", value),
    setBibleTitleFont: (value) => write("bibleTitleFont", value),
    setBibleTitleSize: (value) => write("bibleTitleSize", value),
    setBibleTitleWeight: (value) => write("bibleTitleWeight", value),
    setBibleLyricsFont: (value) => write("bibleLyricsFont", value),
    setBibleLyricsSize: (value) => write("bibleLyricsSize", value),
    setBibleLyricsWeight: (value) => write("bibleLyricsWeight", value),
    setClockFont: (value) => write("clockFont", value),
    setClockSize: (value) => write("clockSize", value),
    setClockColor: (value) => write("clockColor", value),
    setClockBgColor: (value) => write("clockBgColor", value),
    setClockBackground: (value) => write("clockBackground", value),
    setClockPosition: (value) => write("clockPosition", value),
    setTitleArea: (value) => write("titleArea", value),
    setContentArea: (value) => write("contentArea", value),
    setLyricsArea: (value) => write("lyricsArea", value),
    setBibleTitleArea: (value) => write("bibleTitleArea", value),
    setBibleContentArea: (value) => write("bibleContentArea", value),
    setSubtitleFontSize: (size) => set({ subtitleFontSize: size }),
    loadFromSettings: (map) => set(settingsFromMap(map)),
  };
});
