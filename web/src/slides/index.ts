// The renderer module shared by the console, the projection view and the phone
// page. It must not import anything that talks to the native side.
export * from "./types";
export * from "./bibleVersions";
export * from "./defaults";
export * from "./fonts";
export * from "./sanitize";
export * from "./useAutoFitText";
export * from "./useFocusTrap";
export { SlideCanvas, slideLayout, SUBTITLE_SHADOW, SUBTITLE_DEFAULT_SIZE } from "./SlideCanvas";
export type { SlideCanvasProps, SlideLayout } from "./SlideCanvas";
