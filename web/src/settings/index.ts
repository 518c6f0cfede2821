export { INITIAL_SETTINGS, settingsFromMap, useSettingsStore } from "./settingsStore";
export type { SettingsActions, SettingsState, SettingsValues, Theme } from "./settingsStore";
