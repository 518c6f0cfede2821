// The gallery: its store, the slideshow of a tag's images and the gallery tab's screens.
export { useGalleryStore, resetGalleryStore } from "./galleryStore";
export type { GalleryState, TagSaveResult, UndoSlot } from "./galleryStore";
export {
  useSlideshowStore,
  stopSlideshow,
  installSlideshowWatchers,
  resetSlideshowStore,
} from "./slideshowStore";
export type { ActiveSlideshow, SlideshowState, StopReason } from "./slideshowStore";
export {
  DEFAULT_SLIDESHOW_CONFIG,
  SLIDESHOW_INTERVALS,
  parseSlideshowConfig,
  resolveSlideshowImages,
  slideshowSettingKey,
} from "./slideshowModel";
export type { SlideshowConfig, SlideTransition } from "./slideshowModel";
export { matchesFilter, galleryCounts, imageCountText, validateTagName, formatSize } from "./model";
export type { GalleryFilter, GalleryCounts } from "./model";
export { GalleryImage } from "./GalleryImage";
export type { GalleryImageProps } from "./GalleryImage";
export { GallerySidebar } from "./GallerySidebar";
export { GalleryMainPanel } from "./GalleryMainPanel";
export { GalleryUndoToast } from "./GalleryUndoToast";
export { TagPickerDialog } from "./TagPickerDialog";
export type { TagPickerDialogProps, TagPickerMode } from "./TagPickerDialog";
export { TagManagerDialog } from "./TagManagerDialog";
export { TagCreateForm } from "./TagCreateForm";
export { SlideshowPanel } from "./SlideshowPanel";
export { projectSelectedImage, stopGalleryProjection } from "./controller";
