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
  CrashAction,
  CrashData,
  ChannelCheck,
  Json,
  ImageInfo,
  GalleryTag,
  BatchResult,
} from "./commands";
export { CommandError, errorMessageOf, errorKind } from "./errors";
export { listen, once, emit, emitTo } from "./events";
export type { DownloadProgress, EventMap, EventName, Unlisten, UpdaterDownloadEvent } from "./events";
export { checkStableUpdate, downloadAndInstallStable } from "./updater";
export type { StableUpdate } from "./updater";
export { useBridgeEvent } from "./useBridgeEvent";
export { useFileObjectUrl } from "./useFileObjectUrl";
export type { FileObjectUrl } from "./useFileObjectUrl";
export * as windows from "./window";
export { readFile, convertFileSrc, openFileDialog } from "./fs";
export { openUrl } from "./opener";
export { exit, restart } from "./process";
export { installTestApi } from "./testHook";
export * from "./names";
