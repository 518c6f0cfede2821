// Song audio: the store, the player with its cached-file-first choice and the pre-cache.
export { useAudioStore } from "./audioStore";
export type { AudioState, NowPlaying } from "./audioStore";
export { formatAudioTime } from "./model";
export { useAudioPlayer } from "./useAudioPlayer";
export { runAudioPrecache } from "./precache";
