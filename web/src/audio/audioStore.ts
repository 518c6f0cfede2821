// The audio store, reduced to its setting until the audio player lands.
import { create } from "zustand";
import { initialSettings, readSettings, type SettingsMap } from "../slides";

export interface AudioState {
  endProjectionOnAudioEnd: boolean;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useAudioStore = create<AudioState>()((set) => ({
  ...initialSettings("audio"),
  loadFromSettings: (map) => set(readSettings(map, "audio")),
}));
