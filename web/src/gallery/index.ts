export { useSlideshowStore } from "./slideshowStore";
export type { SlideshowState } from "./slideshowStore";
export { GalleryImage } from "./GalleryImage";
export type { GalleryImageProps } from "./GalleryImage";
