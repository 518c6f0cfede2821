// The pages' only door to the native side.
export { commands } from "./commands";
export type {
  Commands,
  CommandName,
  CollectionInfo,
  Song,
  InitDatabaseResponse,
  SearchResult,
  ProjectSlideArgs,
  Json,
  ImageInfo,
  GalleryTag,
  BatchResult,
} from "./commands";
export { CommandError, errorMessageOf, errorKind } from "./errors";
export { listen, once, emit, emitTo } from "./events";
export type { EventMap, EventName, Unlisten } from "./events";
export { useBridgeEvent } from "./useBridgeEvent";
export * as windows from "./window";
export { readFile, convertFileSrc, openFileDialog } from "./fs";
export { openUrl } from "./opener";
export { exit, restart } from "./process";
export { installTestApi } from "./testHook";
export * from "./names";
