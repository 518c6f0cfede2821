import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { resetSongStore, useSongStore } from "./songStore";
import { testSong } from "../testing/songs";
import { useSyncStore } from "./syncStore";
import { resetSongSync, useSongSync } from "./useSongSync";

const flush = () => new Promise((r) => setTimeout(r, 0));
const song = (id: number, title: string, collection = "CIA") => testSong(id, title, { collection });
const events = (fake: FakeBridge, type: string) =>
  fake.callsOf("track_event").filter((e) => e.eventType === type).map((e) => (e.payload ? JSON.parse(e.payload as string) : null));

let fake: FakeBridge;
beforeEach(() => {
  fake = createFakeBridge();
  resetSongStore();
  resetErrorReports();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("service list of songs", () => {
  it("keeps one entry per song, and a setlist's repeated song twice", async () => {
    const s = useSongStore.getState();
    s.addToPlaylist(song(1, "A"));
    s.addToPlaylist(song(1, "A"));
    expect(useSongStore.getState().playlist.map((x) => x.id)).toEqual([1]);
    fake.answer("import_setlist", { songs: [song(2, "B"), song(1, "A"), song(2, "B")], notFoundTitles: ["X"] });
    expect(await s.importSetlist("lista")).toEqual({ addedCount: 2, notFoundTitles: ["X"] });
    expect(useSongStore.getState().playlist.map((x) => x.id)).toEqual([1, 2, 2]);
    await flush();
    expect(events(fake, "setlist_imported")).toEqual([{ setlistId: "lista", total: 3, added: 2, notFound: 1 }]);
    expect(events(fake, "playlist_item_added")).toEqual([{ title: "A", collection: "CIA" }]);
  });

  it("a failed import throws, reports and changes nothing", async () => {
    useSongStore.getState().addToPlaylist(song(1, "A"));
    fake.fail("import_setlist", "Setlist não encontrado");
    await expect(useSongStore.getState().importSetlist("x")).rejects.toThrow("Setlist não encontrado");
    expect(useSongStore.getState().playlist).toHaveLength(1);
    await flush();
    expect(events(fake, "error")).toEqual([{ source: "store.importSetlist", message: "Setlist não encontrado" }]);
  });

  it("moves within the list only and removes by position", () => {
    const s = useSongStore.getState();
    for (const x of [song(1, "A"), song(2, "B"), song(3, "C")]) s.addToPlaylist(x);
    s.moveSongInPlaylist(0, -1);
    s.moveSongInPlaylist(2, 3);
    s.moveSongInPlaylist(2, 0);
    s.removeFromPlaylist(1);
    s.removeFromPlaylist(7);
    expect(useSongStore.getState().playlist.map((x) => x.title)).toEqual(["C", "B"]);
  });
});

describe("selection", () => {
  it("another category drops a song of another collection; Todas keeps it", () => {
    const s = useSongStore.getState();
    s.setSelectedSong(song(1, "A", "Avulsos"));
    s.setSelectedCategory("Todas");
    expect(useSongStore.getState().selectedSong?.id).toBe(1);
    s.setSelectedCategory("Avulsos");
    expect(useSongStore.getState().selectedSong?.id).toBe(1);
    s.setSelectedCategory("CIA");
    expect(useSongStore.getState()).toMatchObject({ selectedSong: null, selectedCategory: "CIA" });
  });
});

describe("saving songs", () => {
  it("adds, refreshes the list with the box's query untracked, and tells duplicates apart", async () => {
    useSongStore.getState().setSearchQuery("graça");
    fake.answer("init_database", { collections: [{ name: "CIA", song_count: 9 }], settings: {}, lastSyncAt: null, autoSyncEnabled: true });
    expect(await useSongStore.getState().addSongToCollection("  NOME  ", "LETRA", "CIA", 12)).toEqual({ duplicate: false });
    expect(fake.callsOf("add_song")).toEqual([{ title: "NOME", content: "LETRA", collectionName: "CIA", number: 12 }]);
    // The songs tab's list under its box, then the editor's list under its own query.
    expect(fake.callsOf("search_songs")).toEqual([
      { query: "graça", category: "Todas", limit: 100, offset: 0 },
      { query: "", category: "Todas", limit: 100, offset: 0 },
    ]);
    expect(useSongStore.getState().collections).toEqual([{ name: "CIA", song_count: 9 }]);
    await flush();
    expect(events(fake, "search_performed")).toEqual([]);

    fake.fail("add_song", "Já existe um louvor com o título 'NOME' nesta coleção");
    expect(await useSongStore.getState().addSongToCollection("NOME ", "L", "CIA")).toEqual({ duplicate: true, existingTitle: "NOME" });
    fake.fail("add_song", "Erro ao inserir louvor: disk full");
    expect(await useSongStore.getState().addSongToCollection("NOME", "L", "CIA")).toEqual({ duplicate: false, error: true });
  });

  it("an update replaces the editor's entry, keeping the old number when none is given", async () => {
    fake.answer("search_songs", { songs: [{ ...song(7, "OLD"), number: 7 }, song(8, "OTHER")], total_count: 2 });
    await useSongStore.getState().searchEditorSongs("", "Todas");
    expect(await useSongStore.getState().updateSong(7, { id: 7, title: "NEW ", content: "X", collection: "Avulsos" })).toEqual({ success: true });
    expect(fake.callsOf("update_song")).toEqual([{ id: 7, newTitle: "NEW", content: "X", collectionName: "Avulsos", number: null }]);
    expect(useSongStore.getState().editorSearchResults[0]).toMatchObject({ id: 7, title: "NEW", content: "X", collection: "Avulsos", number: 7 });
    fake.fail("update_song", "Já existe um louvor com o título 'A' nesta coleção");
    expect(await useSongStore.getState().updateSong(7, { id: 7, title: "A", content: "X", collection: "CIA" })).toEqual({ success: false, duplicate: true });
  });
});

describe("sync", () => {
  beforeEach(() => {
    resetSongSync();
    useSyncStore.setState({ isSyncing: false, lastSyncAt: null, autoSyncEnabled: true, isOnline: true });
  });

  it("syncs once after start and again on each return of the network", async () => {
    fake.answer("sync_songs_cmd", { updated: 0, added: 0, removed: 0 });
    const first = renderHook(({ ready }) => useSongSync({ automatic: true, ready }), { initialProps: { ready: false } });
    const second = renderHook(({ ready }) => useSongSync({ automatic: true, ready }), { initialProps: { ready: false } });
    expect(fake.callsOf("sync_songs_cmd")).toHaveLength(0);
    await act(async () => {
      first.rerender({ ready: true });
      second.rerender({ ready: true });
    });
    expect(fake.callsOf("sync_songs_cmd")).toHaveLength(1);
    second.unmount();
    await act(async () => window.dispatchEvent(new Event("offline")));
    await act(async () => window.dispatchEvent(new Event("online")));
    expect(fake.callsOf("sync_songs_cmd")).toHaveLength(2);
    // A screen that only shows the sync never starts one.
    const shown = renderHook(() => useSongSync());
    await act(async () => window.dispatchEvent(new Event("offline")));
    await act(async () => window.dispatchEvent(new Event("online")));
    expect(fake.callsOf("sync_songs_cmd")).toHaveLength(3);
    shown.unmount();
    first.unmount();
  });

  it("does nothing by itself when switched off", async () => {
    useSyncStore.getState().loadFromSettings({ auto_sync_enabled: "false" });
    renderHook(() => useSongSync({ automatic: true, ready: true }));
    await act(async () => window.dispatchEvent(new Event("offline")));
    await act(async () => window.dispatchEvent(new Event("online")));
    expect(fake.callsOf("sync_songs_cmd")).toHaveLength(0);
  });

  it("a manual sync stores the time and refreshes; a failure keeps the time and tells the text", async () => {
    fake.answer("sync_songs_cmd", { updated: 1, added: 2, removed: 0 });
    const outcome = await useSyncStore.getState().triggerSync();
    expect(outcome).toEqual({ ok: true, result: { updated: 1, added: 2, removed: 0 } });
    const at = useSyncStore.getState().lastSyncAt!;
    expect(at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    await flush();
    expect(fake.callsOf("save_setting")).toEqual([{ key: "last_sync_at", value: at }]);
    expect(fake.callsOf("search_songs")).toHaveLength(1);
    expect(fake.callsOf("init_database")).toHaveLength(1);

    fake.fail("sync_songs_cmd", "Erro ao conectar com API: error sending request");
    expect(await useSyncStore.getState().triggerSync()).toEqual({ ok: false, error: "Erro ao conectar com API: error sending request" });
    expect(useSyncStore.getState()).toMatchObject({ isSyncing: false, lastSyncAt: at });
  });
});
