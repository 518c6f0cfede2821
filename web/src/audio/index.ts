// Song audio: the store, the player with its cached-file-first choice, the
// pre-cache and the now-playing bar.
export { useAudioStore } from "./audioStore";
export type { AudioState, NowPlaying } from "./audioStore";
export { formatAudioTime } from "./model";
export { useAudioPlayer } from "./useAudioPlayer";
export { useAudioController } from "./useAudioController";
export type { AudioController } from "./useAudioController";
export { useAudioPrecache } from "./useAudioPrecache";
export { NowPlayingBar, useNowPlayingVisible } from "./NowPlayingBar";
