export { useSongStore } from "./songStore";
export type { SongState } from "./songStore";
export { useSyncStore } from "./syncStore";
export type { SyncState } from "./syncStore";
