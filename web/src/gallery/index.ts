export { useSlideshowStore } from "./slideshowStore";
export type { SlideshowState } from "./slideshowStore";
