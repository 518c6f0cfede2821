export { useAudioStore } from "./audioStore";
export type { AudioState } from "./audioStore";
