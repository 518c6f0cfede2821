// Songs: the library's search, the service list, the song editor and the sync
// with the songs service, as the console shows them.
export { useSongStore, resetSongStore } from "./songStore";
export type { SongState, AddSongResult, UpdateSongResult, SongEdit } from "./songStore";
export { useSyncStore } from "./syncStore";
export type { SyncState, SyncOutcome } from "./syncStore";
export { parseVerseTitle } from "./model";
export { SongList } from "./SongList";
export { ServiceList } from "./ServiceList";
export { SongEditor } from "./SongEditor";
export { DuplicateSongDialog } from "./DuplicateSongDialog";
export { SyncBlock } from "./SyncBlock";
export { useSongEditor } from "./useSongEditor";
export type { SongEditorState } from "./useSongEditor";
export { useSongSync, useOnlineStatus } from "./useSongSync";
export { selectBibleText, selectSong } from "./controller";
