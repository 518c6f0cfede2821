// The audio store: the setting that ends the projection with the audio, and
// what the player was last started with.
import { create } from "zustand";
import type { Song } from "../bridge";
import { saveSetting } from "../diagnostics";
import { initialSettings, readSettings, type SettingsMap } from "../slides";

export interface NowPlaying {
  song: Song;
  audioUrl: string;
}

export interface AudioState {
  endProjectionOnAudioEnd: boolean;
  nowPlaying: NowPlaying | null;
  setEndProjectionOnAudioEnd: (on: boolean) => void;
  setNowPlaying: (song: Song, audioUrl: string) => void;
  clearNowPlaying: () => void;
  loadFromSettings: (map: SettingsMap) => void;
}

export const useAudioStore = create<AudioState>()((set) => ({
  ...initialSettings("audio"),
  nowPlaying: null,
  setEndProjectionOnAudioEnd: (endProjectionOnAudioEnd) => {
    set({ endProjectionOnAudioEnd });
    saveSetting("endProjectionOnAudioEnd", endProjectionOnAudioEnd ? "true" : "false");
  },
  setNowPlaying: (song, audioUrl) => set({ nowPlaying: { song, audioUrl } }),
  clearNowPlaying: () => set({ nowPlaying: null }),
  loadFromSettings: (map) => set(readSettings(map, "audio")),
}));
