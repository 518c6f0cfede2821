import { invoke } from "./invoke";
import type { AreaRect, MonitorInfo, ProjectionPayload } from "../slides";

// One typed function per native command. Records that later screens read in
// full are typed loosely here and tightened by the screens that use them.

export interface Song {
  id: number;
  title: string;
  content: string;
  collection: string;
  apiId: string | null;
  number: number | null;
  themeName: string | null;
  isOverride: boolean;
  addedAt: string | null;
  audioUrl: string | null;
  subtitle: string[] | null;
}

export interface CollectionInfo {
  name: string;
  song_count: number;
}

export interface InitDatabaseResponse {
  collections: CollectionInfo[];
  settings: Record<string, string>;
  lastSyncAt: string | null;
  autoSyncEnabled: boolean;
}

export interface SearchResult {
  songs: Song[];
  total_count: number;
}

export interface ProjectSlideArgs {
  monitor: string;
  title: string;
  content: string;
  background?: string | null;
  itemType: string;
  titleColor?: string | null;
  lyricsColor?: string | null;
  titleFont?: string | null;
  titleSize?: number | null;
  titleWeight?: string | null;
  lyricsFont?: string | null;
  lyricsSize?: number | null;
  lyricsWeight?: string | null;
  projectionMode?: string | null;
  isFinished?: boolean | null;
  clockBgColor?: string | null;
  clockBackground?: string | null;
  clockPosition?: string | null;
  titleArea?: AreaRect | null;
  contentArea?: AreaRect | null;
  lyricsArea?: AreaRect | null;
  bibleTitleArea?: AreaRect | null;
  bibleContentArea?: AreaRect | null;
}

/** One gallery image as the native side lists it. */
export interface ImageInfo {
  filename: string;
  path: string;
  size: number;
  sort_ts: number;
  archived: boolean;
  tag_ids: number[];
}

export interface GalleryTag {
  id: number;
  name: string;
  created_at: number;
}

/** The whole list after a batch change, and the names whose stored state really changed. */
export interface BatchResult {
  images: ImageInfo[];
  changed: string[];
}

/** One entry of the action log kept for crash reports. */
export interface CrashAction {
  action: string;
  details: string;
  timestamp: string;
}

/** The pending crash report, with the fields the console reads. */
export interface CrashData {
  report_id: string;
  error_message: string;
  error_details?: string | null;
  os_info?: string | null;
  timestamp: string;
  action_log: CrashAction[];
}

/** The answer of a release-channel check. */
export interface ChannelCheck {
  manifestFound: boolean;
  version: string | null;
}

/** The address and pairing data of the running phone server. */
export interface RemoteInfo {
  url: string;
  ip: string;
  port: number;
  key: string;
  code: string;
}

export interface RemoteStatus {
  running: boolean;
  info: RemoteInfo | null;
  devices: number;
  hasPassword: boolean;
}

/** A connected phone; `since` in Unix seconds. */
export interface RemoteDevice {
  id: number;
  ip: string;
  since: number;
}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Obj = Record<string, unknown>;

const call =
  <A extends object | void, R>(name: string) =>
  (args: A): Promise<R> =>
    invoke<R>(name, (args ?? {}) as Obj);

export const commands = {
  // projection and monitors
  get_monitors: call<void, MonitorInfo[]>("get_monitors"),
  project_slide: call<ProjectSlideArgs, null>("project_slide"),
  project_image: call<{ path: string; monitor: string; transition?: string }, null>("project_image"),
  get_current_slide: call<void, ProjectionPayload | null>("get_current_slide"),
  close_projection: call<{ request?: number } | void, null>("close_projection"),
  prewarm_projection: call<void, null>("prewarm_projection"),
  reset_projection_window: call<void, null>("reset_projection_window"),
  list_system_fonts: call<void, string[]>("list_system_fonts"),
  guide_section_exists: call<{ url: string }, boolean>("guide_section_exists"),
  // song library
  init_database: call<void, InitDatabaseResponse>("init_database"),
  search_songs: call<{ query: string; category: string; limit?: number; offset?: number }, SearchResult>(
    "search_songs",
  ),
  add_song: call<{ title: string; content: string; collectionName: string; number?: number | null }, null>("add_song"),
  update_song: call<
    { id: number; newTitle: string; content: string; collectionName: string; number?: number | null },
    null
  >("update_song"),
  delete_song: call<{ id: number }, null>("delete_song"),
  save_setting: call<{ key: string; value: string }, null>("save_setting"),
  sync_songs_cmd: call<void, { updated: number; added: number; removed: number }>("sync_songs_cmd"),
  import_setlist: call<{ setlistId: string }, { songs: Song[]; notFoundTitles: string[] }>("import_setlist"),
  get_last_sync_time: call<void, string | null>("get_last_sync_time"),
  set_auto_sync_enabled: call<{ enabled: boolean }, null>("set_auto_sync_enabled"),
  get_auto_sync_enabled: call<void, boolean>("get_auto_sync_enabled"),
  get_cached_audio_path: call<{ audioUrl: string }, string | null>("get_cached_audio_path"),
  download_audio: call<{ audioUrl: string }, string>("download_audio"),
  // gallery and backgrounds
  save_projection_background: call<{ path: string }, string>("save_projection_background"),
  save_clock_background: call<{ path: string }, string>("save_clock_background"),
  delete_clock_background: call<void, null>("delete_clock_background"),
  list_images: call<void, ImageInfo[]>("list_images"),
  import_images: call<{ paths: string[]; tagIds: number[] }, ImageInfo[]>("import_images"),
  delete_image: call<{ filename: string }, ImageInfo[]>("delete_image"),
  set_images_archived: call<{ filenames: string[]; archived: boolean }, BatchResult>("set_images_archived"),
  add_tag_to_images: call<{ filenames: string[]; tagId: number }, BatchResult>("add_tag_to_images"),
  remove_tag_from_images: call<{ filenames: string[]; tagId: number }, BatchResult>("remove_tag_from_images"),
  set_image_tags: call<{ filename: string; tagIds: number[] }, ImageInfo[]>("set_image_tags"),
  list_gallery_tags: call<void, GalleryTag[]>("list_gallery_tags"),
  create_gallery_tag: call<{ name: string }, GalleryTag>("create_gallery_tag"),
  rename_gallery_tag: call<{ id: number; name: string }, GalleryTag>("rename_gallery_tag"),
  delete_gallery_tag: call<{ id: number }, null>("delete_gallery_tag"),
  // remote control
  remote_start: call<{ interfaceIp: string | null; password: string | null }, RemoteInfo>("remote_start"),
  remote_stop: call<void, null>("remote_stop"),
  remote_status: call<void, RemoteStatus>("remote_status"),
  remote_set_password: call<{ password: string | null }, null>("remote_set_password"),
  remote_set_interface: call<{ ip: string }, RemoteInfo>("remote_set_interface"),
  remote_list_interfaces: call<void, Obj[]>("remote_list_interfaces"),
  remote_list_devices: call<void, RemoteDevice[]>("remote_list_devices"),
  remote_kick_device: call<{ id: number }, boolean>("remote_kick_device"),
  remote_kick_all: call<void, boolean>("remote_kick_all"),
  remote_publish_snapshot: call<{ snapshot: Json }, number>("remote_publish_snapshot"),
  remote_ack: call<{ cmdId: number; result: Json }, boolean>("remote_ack"),
  // diagnostics and updates
  log_action: call<{ action: string; details?: string | null }, null>("log_action"),
  report_boot_error: call<{ phase: string; message: string; stack?: string | null }, null>("report_boot_error"),
  check_crash_report: call<void, CrashData | null>("check_crash_report"),
  dismiss_crash_report: call<void, null>("dismiss_crash_report"),
  send_crash_report: call<void, null>("send_crash_report"),
  track_event: call<{ eventType: string; payload?: string | null }, null>("track_event"),
  flush_telemetry: call<void, null>("flush_telemetry"),
  send_feedback: call<{ name: string; message: string; contactEmail: string | null }, null>("send_feedback"),
  check_connectivity: call<void, boolean>("check_connectivity"),
  get_clock_skew_secs: call<void, number | null>("get_clock_skew_secs"),
  spike_report: call<{ sentMs: number }, null>("spike_report"),
  spike_start: call<{ mode: string; intervalMs: number; durationS: number }, never>("spike_start"),
  get_platform: call<void, string>("get_platform"),
  check_channel_update: call<{ channel: string }, ChannelCheck>("check_channel_update"),
  download_and_replace_appimage: call<{ url: string; signatureUrl: string }, string>("download_and_replace_appimage"),
  download_and_replace_exe: call<{ url: string; signatureUrl: string }, never>("download_and_replace_exe"),
  download_dmg: call<{ url: string; signatureUrl: string }, string>("download_dmg"),
  launch_and_exit: call<{ exePath: string }, never>("launch_and_exit"),
  cleanup_old_exe: call<void, null>("cleanup_old_exe"),
  mount_and_open_dmg: call<{ path: string }, never>("mount_and_open_dmg"),
};

export type Commands = typeof commands;
export type CommandName = keyof Commands;
