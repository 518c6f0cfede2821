// The audio store, reduced to its setting until the audio player lands.
import { create } from "zustand";
import { readNotFalse, type SettingsMap } from "../slides";

export interface AudioState {
  endProjectionOnAudioEnd: boolean;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useAudioStore = create<AudioState>()((set) => ({
  endProjectionOnAudioEnd: true,
  loadFromSettings: (map) => set({ endProjectionOnAudioEnd: readNotFalse(map, "endProjectionOnAudioEnd") }),
}));
