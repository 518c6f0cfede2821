import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import type { RemoteInfo, Song } from "../bridge";
import { useBibleStore } from "../bible";
import { startClockProjection, startTimerProjection, useClockStore } from "../clock";
import { resetErrorReports } from "../diagnostics";
import { useUiStore } from "../frame";
import { resetSendQueue, resetWindowManager, useProjectionStore } from "../projection";
import { INITIAL_SETTINGS, useSettingsStore } from "../settings";
import { useSongStore } from "../songs";
import { kickAllRemoteDevices, setRemotePassword, startRemote, startSnapshotPublisher, stopRemote } from "./controller";
import { buildRemoteSnapshot, handleRemoteCommand } from "./handler";
import { SNAPSHOT_FAILED, type ConsoleState, type RemoteResult } from "./model";
import { RemoteBridge } from "./RemoteBridge";
import { testSong } from "../testing/songs";
import { answerProjectionWindows, testMonitor } from "../testing/projection";
import golden from "./fixtures/snapshot-song.json";
import { resetRemoteStore, useRemoteStore } from "./remoteStore";

const song = (id: number, title: string, content: string): Song => testSong(id, title, { content, collection: "Hinário" });

const SONG = song(1, "Alfa", "um\n\ndois\n\ntrês");
const PLAYLIST = [song(2, "Beta", "b1\n\nb2"), song(3, "Gama", "g1")];
const INFO: RemoteInfo = {
  url: "http://192.168.0.10:8765/#k=00112233445566778899aabbccddeeff",
  ip: "192.168.0.10",
  port: 8765,
  key: "00112233445566778899aabbccddeeff",
  code: "123456",
};

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

const reports = (source: string) =>
  fake
    .callsOf("track_event")
    .filter((a) => a.eventType === "error")
    .map((a) => JSON.parse(a.payload as string))
    .filter((p) => p.source === source);

let fake: FakeBridge;

function setState(state: ConsoleState) {
  useProjectionStore.setState({
    isProjecting: state !== "idle",
    isFrozen: state === "frozen",
    projectingTab: state === "idle" || state === "clock" ? null : "songs",
  });
  useClockStore.setState({ isProjectingClock: state === "clock" });
}

beforeEach(() => {
  fake = createFakeBridge();
  fake.answer("get_monitors", () => [testMonitor("HDMI-1")]);
  answerProjectionWindows(fake);
  fake.answer("remote_ack", true);
  fake.answer("remote_publish_snapshot", 1);
  fake.answer("remote_status", { running: false, info: null, devices: 0, hasPassword: false });
  resetWindowManager();
  resetSendQueue();
  resetErrorReports();
  resetRemoteStore();
  useSettingsStore.setState(INITIAL_SETTINGS);
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, projectingTab: null });
  useSongStore.setState({ selectedSong: SONG, activeSlideIndex: 1, playlist: PLAYLIST });
  useBibleStore.setState({ selectedBibleSong: null, activeBibleSlideIndex: -1, bibleVersion: "ARC" });
  useUiStore.setState({ activeTab: "songs", selectedMonitor: "HDMI-1" });
  useClockStore.setState({ isProjectingClock: false });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const cmd = (name: string, args: unknown = {}) => handleRemoteCommand({ cmdId: 1, clientId: "p", kind: "cmd", name, args });
const read = (name: string, args: unknown = {}) => handleRemoteCommand({ cmdId: 1, clientId: "p", kind: "read", name, args });

const songIndex = () => useSongStore.getState().activeSlideIndex;
const projection = () => useProjectionStore.getState();
const sentContents = () => fake.callsOf("project_slide").map((a) => a.content);

describe("command × state", () => {
  const busy: RemoteResult = { status: "busy" };
  const ok: RemoteResult = { status: "ok" };
  type Row = [string, ConsoleState, string, unknown, RemoteResult, (() => void)?];
  const rows: Row[] = [
    ["next while idle", "idle", "next", { expectedIndex: 1 }, busy, () => expect(songIndex()).toBe(1)],
    ["next while frozen", "frozen", "next", { expectedIndex: 1 }, busy, () => expect(songIndex()).toBe(1)],
    ["next moves and sends", "projecting", "next", { expectedIndex: 1 }, { status: "ok", data: { stopped: false } }, () => {
      expect(songIndex()).toBe(2);
      expect(sentContents()).toEqual(["TRÊS"]);
    }],
    ["next with another expected index is stale", "projecting", "next", { expectedIndex: 0 }, { status: "stale" }, () => {
      expect(songIndex()).toBe(1);
      expect(sentContents()).toEqual([]);
    }],
    ["next with the index as text is stale", "projecting", "next", { expectedIndex: "1" }, { status: "stale" }],
    ["prev steps back", "projecting", "prev", { expectedIndex: 1 }, { status: "ok", data: { stopped: false } }, () => expect(songIndex()).toBe(0)],
    ["prev while idle", "idle", "prev", { expectedIndex: 1 }, busy],
    ["prev while frozen", "frozen", "prev", { expectedIndex: 1 }, busy],
    ["goto moves", "projecting", "goto", { index: 2 }, ok, () => {
      expect(songIndex()).toBe(2);
      expect(sentContents()).toEqual(["TRÊS"]);
    }],
    ["goto past the slides", "projecting", "goto", { index: 3 }, { status: "error", message: "index" }, () => expect(songIndex()).toBe(1)],
    ["goto negative", "projecting", "goto", { index: -1 }, { status: "error", message: "index" }],
    ["goto fractional", "projecting", "goto", { index: 1.5 }, { status: "error", message: "index" }],
    ["goto as text", "projecting", "goto", { index: "2" }, { status: "error", message: "index" }],
    ["goto while idle", "idle", "goto", { index: 2 }, busy],
    ["goto while frozen", "frozen", "goto", { index: 2 }, busy],
    ["freeze while projecting", "projecting", "freeze", {}, ok, () => {
      expect(projection().isFrozen).toBe(true);
      expect(projection().frozenContent?.content).toBe("DOIS");
    }],
    ["freeze while frozen changes nothing", "frozen", "freeze", {}, ok, () => expect(projection().isFrozen).toBe(true)],
    ["freeze while idle", "idle", "freeze", {}, busy, () => expect(projection().isFrozen).toBe(false)],
    ["unfreeze while frozen", "frozen", "unfreeze", {}, ok, () => expect(projection().isFrozen).toBe(false)],
    ["unfreeze while projecting changes nothing", "projecting", "unfreeze", {}, ok, () => expect(projection().isFrozen).toBe(false)],
    ["unfreeze while idle", "idle", "unfreeze", {}, ok],
    ["clear while projecting stops", "projecting", "clear", {}, ok, () => {
      expect(projection().isProjecting).toBe(false);
      expect(fake.callsOf("close_projection")).toHaveLength(1);
    }],
    ["clear while idle", "idle", "clear", {}, ok, () => expect(fake.callsOf("close_projection")).toHaveLength(0)],
    ["clear while frozen", "frozen", "clear", {}, busy, () => expect(projection().isProjecting).toBe(true)],
    ["projectSong starts the song", "idle", "projectSong", { songId: 9, song: song(9, "Delta", "d1\n\nd2") }, ok, () => {
      expect(useSongStore.getState().selectedSong?.id).toBe(9);
      expect(songIndex()).toBe(0);
      expect(projection()).toMatchObject({ isProjecting: true, projectingTab: "songs" });
      expect(sentContents()).toEqual(["D1"]);
    }],
    ["projectSong without a song", "projecting", "projectSong", { songId: 9 }, { status: "error", message: "song_not_found" }],
    ["projectSong whose content is not text", "idle", "projectSong", { song: { ...SONG, content: null } }, { status: "error", message: "song_not_found" }],
    ["projectSong while frozen", "frozen", "projectSong", { song: SONG }, busy, () => expect(sentContents()).toEqual([])],
    ["selectFromPlaylist starts the entry", "projecting", "selectFromPlaylist", { position: 1 }, ok, () => {
      expect(useSongStore.getState().selectedSong?.title).toBe("Gama");
      expect(sentContents()).toEqual(["G1"]);
    }],
    ["selectFromPlaylist past the list", "idle", "selectFromPlaylist", { position: 2 }, { status: "error", message: "playlist_position" }],
    ["selectFromPlaylist with a text position", "idle", "selectFromPlaylist", { position: "0" }, { status: "error", message: "playlist_position" }],
    ["selectFromPlaylist while frozen", "frozen", "selectFromPlaylist", { position: 0 }, busy],
    // The clock holds the screen: a step or a freeze would act on a song nobody sees.
    ["next while the clock is on screen", "clock", "next", { expectedIndex: 1 }, busy, () => {
      expect(songIndex()).toBe(1);
      expect(sentContents()).toEqual([]);
    }],
    ["prev while the clock is on screen", "clock", "prev", { expectedIndex: 1 }, busy, () => expect(sentContents()).toEqual([])],
    ["goto while the clock is on screen", "clock", "goto", { index: 2 }, busy, () => expect(sentContents()).toEqual([])],
    ["freeze while the clock is on screen", "clock", "freeze", {}, busy, () => expect(projection().isFrozen).toBe(false)],
    ["clear while the clock is on screen stops it", "clock", "clear", {}, ok, () => {
      expect(useClockStore.getState().isProjectingClock).toBe(false);
      expect(projection().isProjecting).toBe(false);
      expect(fake.callsOf("close_projection")).toHaveLength(1);
    }],
    ["a name outside the table", "projecting", "dance", {}, { status: "error", message: "unknown_command" }],
    ["an inherited name", "idle", "constructor", {}, { status: "error", message: "unknown_command" }],
    ["the prototype's name", "idle", "__proto__", {}, { status: "error", message: "unknown_command" }],
    ["arguments that are no object", "projecting", "goto", [2], { status: "error", message: "index" }],
  ];

  it.each(rows)("%s", async (_, state, name, args, expected, check) => {
    setState(state);
    expect(await cmd(name, args)).toEqual(expected);
    check?.();
  });

  it("next on the last slide stops the projection", async () => {
    setState("projecting");
    useSongStore.setState({ activeSlideIndex: 2 });
    expect(await cmd("next", { expectedIndex: 2 })).toEqual({ status: "ok", data: { stopped: true } });
    await settle();
    expect(projection().isProjecting).toBe(false);
  });

  it("prev on the first slide changes nothing", async () => {
    setState("projecting");
    useSongStore.setState({ activeSlideIndex: 0 });
    expect(await cmd("prev", { expectedIndex: 0 })).toEqual({ status: "ok", data: { stopped: false } });
    expect(songIndex()).toBe(0);
    expect(sentContents()).toEqual([]);
  });

  it("a failed send answers projection_failed, and a failed start leaves nothing projecting", async () => {
    fake.fail("project_slide", "sem janela");
    setState("projecting");
    expect(await cmd("next", { expectedIndex: 1 })).toEqual({ status: "error", message: "projection_failed" });
    expect(await cmd("goto", { index: 0 })).toEqual({ status: "error", message: "projection_failed" });
    setState("idle");
    expect(await cmd("projectSong", { song: SONG })).toEqual({ status: "error", message: "projection_failed" });
    expect(projection().isProjecting).toBe(false);
    expect(await cmd("projectSong", { song: song(4, "Vazia", "") })).toEqual({ status: "error", message: "projection_failed" });
  });

  it("a step answers from the newest send when several are queued", async () => {
    setState("projecting");
    let release!: () => void;
    let calls = 0;
    fake.answer("project_slide", async () => {
      calls++;
      if (calls === 1) await new Promise<void>((r) => (release = r));
      else throw "falhou";
      return null;
    });
    const first = cmd("goto", { index: 0 });
    await settle(); // the first delivery is under way
    const second = cmd("goto", { index: 2 });
    release();
    expect(await Promise.all([first, second])).toEqual([
      { status: "error", message: "projection_failed" },
      { status: "error", message: "projection_failed" },
    ]);
  });
});

describe("a phone's projection while the clock holds the screen", () => {
  const clockSends = () => fake.callsOf("project_slide").filter((a) => a.itemType === "clock").length;

  it.each([
    ["the clock", () => startClockProjection()],
    ["the countdown", () => startTimerProjection(0, 5, 0)],
  ])("%s stops, and the song stays on screen past its next ticks", async (_, start) => {
    vi.useFakeTimers();
    setState("idle");
    start();
    await vi.advanceTimersByTimeAsync(1500);
    expect(clockSends()).toBeGreaterThan(0);

    const answer = cmd("projectSong", { song: song(9, "Delta", "d1\n\nd2") });
    await vi.advanceTimersByTimeAsync(0);
    expect(await answer).toEqual({ status: "ok" });
    const sent = fake.callsOf("project_slide").length;
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ itemType: "song", content: "D1" });

    await vi.advanceTimersByTimeAsync(3000);
    expect(fake.callsOf("project_slide")).toHaveLength(sent);
    expect(useClockStore.getState()).toMatchObject({ isProjectingClock: false, timerRunning: false });
    expect(projection()).toMatchObject({ isProjecting: true, projectingTab: "songs" });
    // What the phones are told is on screen is the song.
    expect(buildRemoteSnapshot().item?.title).toBe("Delta");
  });

  it("a start that fails after the clock stopped leaves nothing projecting", async () => {
    setState("clock");
    fake.fail("project_slide", "sem janela");
    expect(await cmd("selectFromPlaylist", { position: 0 })).toEqual({ status: "error", message: "projection_failed" });
    expect(useClockStore.getState().isProjectingClock).toBe(false);
    expect(projection().isProjecting).toBe(false);
  });
});

describe("Bible passages", () => {
  const bible = () => useBibleStore.getState();
  it.each([
    ["verses [5, 6, 7] start on the fifth", { book: "Salmos", chapter: 23, verses: [5, 6, 7] }, 4],
    ["no verses start on the first", { book: "Salmos", chapter: 23 }, 0],
    ["a first verse that is no integer starts on the first", { book: "Salmos", chapter: 23, verses: ["5"] }, 0],
    ["verse 0 starts on the first", { book: "Salmos", chapter: 23, verses: [0] }, 0],
    ["the last verse", { book: "Salmos", chapter: 23, verses: [6] }, 5],
  ])("%s", async (_, args, index) => {
    expect(await cmd("projectBible", args)).toEqual({ status: "ok" });
    expect(bible().selectedBibleSong?.title).toBe("Salmos 23");
    expect(bible().activeBibleSlideIndex).toBe(index);
    expect(projection()).toMatchObject({ isProjecting: true, projectingTab: "bible" });
    expect(fake.callsOf("project_slide")[0]).toMatchObject({ itemType: "bible", title: `Salmos 23:${index + 1}` });
  });

  it.each([
    ["a verse past the chapter's end", { book: "Salmos", chapter: 23, verses: [7] }, "index"],
    ["a chapter the book lacks", { book: "Salmos", chapter: 151 }, "bible_passage"],
    ["a book the translation lacks", { book: "Baruque", chapter: 1 }, "bible_passage"],
    ["a chapter as text", { book: "Salmos", chapter: "23" }, "args"],
    ["a book that is no text", { book: 19, chapter: 23 }, "args"],
  ])("%s answers error %s and projects nothing", async (_, args, message) => {
    expect(await cmd("projectBible", args)).toEqual({ status: "error", message });
    expect(bible().selectedBibleSong).toBeNull();
    expect(projection().isProjecting).toBe(false);
    expect(sentContents()).toEqual([]);
  });

  it("a freeze during the translation load answers busy", async () => {
    const pending = cmd("projectBible", { book: "Salmos", chapter: 23 });
    setState("frozen");
    expect(await pending).toEqual({ status: "busy" });
    expect(bible().selectedBibleSong).toBeNull();
  });
});

describe("reads", () => {
  it.each([
    ["bibleVersion", {}, { status: "ok", data: { version: "ARC" } }],
    ["bibleChapters", { book: "Salmos" }, { status: "ok", data: { chapters: 150 } }],
    ["bibleChapters", { book: "Baruque" }, { status: "error", message: "bible_book" }],
    ["bibleVerses", { book: "Salmos", chapter: 151 }, { status: "ok", data: { verses: [] } }],
    ["bibleVerses", { book: "Salmos", chapter: "23" }, { status: "error", message: "args" }],
    ["bibleVerses", { book: "Baruque", chapter: 1 }, { status: "error", message: "bible_book" }],
    ["somethingElse", { book: "Salmos" }, { status: "error", message: "args" }],
    ["somethingElse", {}, { status: "error", message: "bible_book" }],
  ])("%s %j", async (name, args, expected) => {
    setState("frozen"); // reads are answered in every state
    expect(await read(name, args)).toEqual(expected);
  });

  it("books in the translation's order and verses numbered from 1", async () => {
    const books = await read("bibleBooks");
    expect(books.status).toBe("ok");
    const data = books.data as { version: string; books: unknown[] };
    expect(data.version).toBe("ARC");
    expect(data.books).toHaveLength(66);
    expect(data.books[0]).toEqual({ name: "Gênesis", abbrev: "Gn", chapters: 50 });
    const verses = await read("bibleVerses", { book: "Salmos", chapter: 23 });
    const list = (verses.data as { verses: Array<{ number: number; text: string }> }).verses;
    expect(list.map((v) => v.number)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(list[0].text).toBe("Texto ARC de Salmos 23:1.");
  });
});

describe("snapshot", () => {
  it("matches the golden snapshot of a projected song", () => {
    setState("projecting");
    useSettingsStore.setState({ songBodyBackground: "/backgrounds/fundo.jpg" });
    expect(JSON.parse(JSON.stringify(buildRemoteSnapshot()))).toEqual(golden);
    // The phones read the serialised text; the order of its keys is part of it.
    expect(JSON.stringify(buildRemoteSnapshot())).toBe(JSON.stringify(golden));
  });

  it("nothing selected: no item, no slides, no slide, index -1", () => {
    useSongStore.setState({ selectedSong: null, activeSlideIndex: -1, playlist: [] });
    expect(buildRemoteSnapshot()).toEqual({
      isProjecting: false,
      isFrozen: false,
      item: null,
      slides: [],
      activeIndex: -1,
      playlist: [],
      bibleVersion: "ARC",
      slide: null,
    });
  });

  it("once the last slide is stepped past, nothing is on screen: the song stays selected but is no item", async () => {
    useSongStore.setState({ playlist: [SONG, ...PLAYLIST] });
    await cmd("selectFromPlaylist", { position: 0 });
    expect(buildRemoteSnapshot()).toMatchObject({ isProjecting: true, item: { kind: "song", id: 1 }, activeIndex: 0 });
    for (const expectedIndex of [0, 1]) await cmd("next", { expectedIndex });
    expect(await cmd("next", { expectedIndex: 2 })).toEqual({ status: "ok", data: { stopped: true } });
    await settle();
    expect(useSongStore.getState().selectedSong).toBe(SONG);
    expect(buildRemoteSnapshot()).toMatchObject({ isProjecting: false, item: null, slides: [], slide: null });
  });

  it("the clock on screen is no song on screen", () => {
    setState("projecting");
    useClockStore.setState({ isProjectingClock: true });
    expect(buildRemoteSnapshot()).toMatchObject({ item: null, slides: [], slide: null });
  });

  it("a Bible passage has no id and reads the Bible tab while it projects", async () => {
    await cmd("projectBible", { book: "Salmos", chapter: 23, verses: [2] });
    const s = buildRemoteSnapshot();
    expect(s.item).toEqual({ kind: "bible", title: "Salmos 23", collection: "Bíblia" });
    expect(s.activeIndex).toBe(1);
    expect(s.slides).toHaveLength(6);
    expect(s.slide).toMatchObject({ item_type: "bible", title: "Salmos 23:2", background: "/backgrounds/bg-bible.png" });
  });
});

describe("snapshot publisher", () => {
  const published = () => fake.callsOf("remote_publish_snapshot").map((a) => a.snapshot as { activeIndex: number });

  it("publishes at once, then once 50 ms after the last of a burst, and never an identical state", async () => {
    vi.useFakeTimers();
    // A song on screen, whose slide carries the projection colours.
    setState("projecting");
    const stop = startSnapshotPublisher();
    await vi.advanceTimersByTimeAsync(0);
    expect(published().map((s) => s.activeIndex)).toEqual([1]);
    for (const index of [2, 0, 1, 2, 0]) {
      useSongStore.setState({ activeSlideIndex: index });
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(39);
    expect(published()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(published().map((s) => s.activeIndex)).toEqual([1, 0]);
    // A change that leaves the same state sends nothing.
    useSettingsStore.setState({ songTitleColor: INITIAL_SETTINGS.songTitleColor });
    useSongStore.setState({ activeSlideIndex: 0 });
    await vi.advanceTimersByTimeAsync(200);
    expect(published()).toHaveLength(2);
    // A projection colour is part of the slide.
    useSettingsStore.setState({ songLyricsColor: "#00ff00" });
    await vi.advanceTimersByTimeAsync(50);
    expect(published()).toHaveLength(3);
    stop();
    useSongStore.setState({ activeSlideIndex: 2 });
    await vi.advanceTimersByTimeAsync(200);
    expect(published()).toHaveLength(3);
  });

  it("a failed publication shows its line and the next change sends the same text again", async () => {
    vi.useFakeTimers();
    useRemoteStore.setState({ error: "remote is not running" });
    fake.fail("remote_publish_snapshot", "snapshot too large");
    const stop = startSnapshotPublisher();
    await vi.advanceTimersByTimeAsync(0);
    expect(useRemoteStore.getState().error).toBe(SNAPSHOT_FAILED);
    expect(reports("remote.snapshot")).toEqual([{ source: "remote.snapshot", message: "snapshot too large" }]);
    fake.answer("remote_publish_snapshot", 2);
    useSongStore.setState({ activeSlideIndex: 1 }); // same state as before
    await vi.advanceTimersByTimeAsync(50);
    const calls = fake.callsOf("remote_publish_snapshot");
    expect(calls).toHaveLength(2);
    expect(calls[1]).toEqual(calls[0]);
    expect(useRemoteStore.getState().error).toBeNull();
    stop();
  });
});

describe("RemoteBridge", () => {
  const command = (cmdId: number, name: string, args: unknown = {}) =>
    fake.emitNative("remote-command", { cmdId, clientId: "phone", kind: "cmd", name, args });

  it("adopts a running server, answers every command and follows the server's events", async () => {
    fake.answer("remote_status", { running: true, info: INFO, devices: 2, hasPassword: true });
    render(<RemoteBridge />);
    await act(settle);
    expect(useRemoteStore.getState()).toMatchObject({ running: true, info: INFO, devices: 2, peakDevices: 2, hasPassword: true });
    expect(fake.callsOf("remote_publish_snapshot")).toHaveLength(1);

    setState("projecting");
    command(7, "next", { expectedIndex: 1 });
    command(8, "dance");
    await act(settle);
    expect(fake.callsOf("remote_ack")).toEqual([
      { cmdId: 8, result: { status: "error", message: "unknown_command" } },
      { cmdId: 7, result: { status: "ok", data: { stopped: false } } },
    ]);

    act(() => {
      fake.emitNative("remote-devices", { count: 5 });
      fake.emitNative("remote-devices", { count: 1 });
      fake.emitNative("remote-interface-lost", {});
      fake.emitNative("remote-code-rotated", {});
    });
    expect(useRemoteStore.getState()).toMatchObject({ devices: 1, peakDevices: 5, interfaceLost: true, codeRotated: true });
    const moved = { ...INFO, ip: "192.168.0.11", url: "http://192.168.0.11:8765/#k=ff" };
    act(() => fake.emitNative("remote-info", moved));
    expect(useRemoteStore.getState()).toMatchObject({ info: moved, interfaceLost: false });
  });

  it("a failed acknowledgement is reported and the next command is still answered", async () => {
    fake.answer("remote_status", { running: true, info: INFO, devices: 0, hasPassword: false });
    render(<RemoteBridge />);
    await act(settle);
    fake.fail("remote_ack", "remote is not running");
    command(1, "clear");
    await act(settle);
    expect(reports("remote.ack")).toEqual([{ source: "remote.ack", message: "remote is not running" }]);
    fake.answer("remote_ack", true);
    command(2, "clear");
    await act(settle);
    expect(fake.callsOf("remote_ack").map((a) => a.cmdId)).toEqual([1, 2]);
  });

  it("stopping the server removes the listeners and publication; a new start publishes at once", async () => {
    fake.answer("remote_status", { running: true, info: INFO, devices: 0, hasPassword: false });
    fake.answer("remote_stop", null);
    fake.answer("remote_start", INFO);
    render(<RemoteBridge />);
    await act(settle);
    await act(() => stopRemote());
    command(3, "clear");
    act(() => useSongStore.setState({ activeSlideIndex: 2 }));
    await act(settle);
    await act(() => new Promise((r) => setTimeout(r, 80)));
    expect(fake.callsOf("remote_ack")).toEqual([]);
    expect(fake.callsOf("remote_publish_snapshot")).toHaveLength(1);
    await act(() => startRemote(null, ""));
    await act(settle);
    expect(fake.callsOf("remote_publish_snapshot")).toHaveLength(2);
  });

  it("unmounted before the status answers: no listener, no publication", async () => {
    let answer!: () => void;
    fake.answer("remote_status", () =>
      new Promise((resolve) => {
        answer = () => resolve({ running: true, info: INFO, devices: 0, hasPassword: false });
      }),
    );
    const view = render(<RemoteBridge />);
    await act(settle);
    view.unmount();
    answer();
    await act(settle);
    expect(useRemoteStore.getState().running).toBe(true);
    command(4, "clear");
    await act(settle);
    expect(fake.callsOf("remote_ack")).toEqual([]);
    expect(fake.callsOf("remote_publish_snapshot")).toEqual([]);
  });
});

describe("panel actions", () => {
  it("start sends no empty password and keeps the back end's failure text", async () => {
    fake.answer("remote_start", INFO);
    expect(await startRemote(null, "")).toBe(true);
    expect(fake.callsOf("remote_start")).toEqual([{ interfaceIp: null, password: null }]);
    expect(useRemoteStore.getState()).toMatchObject({ running: true, info: INFO, hasPassword: false });
    await stopRemote();
    fake.fail("remote_start", "no private network interface found");
    expect(await startRemote(null, "segredo")).toBe(false);
    expect(useRemoteStore.getState()).toMatchObject({ running: false, error: "no private network interface found" });
    expect(reports("remote.start")).toHaveLength(1);
  });

  it("stop reports the peak of phones before the store forgets it", async () => {
    fake.answer("remote_stop", null);
    useRemoteStore.setState({ running: true, info: INFO, devices: 1, peakDevices: 3 });
    expect(await stopRemote()).toBe(true);
    const stopped = fake.callsOf("track_event").find((a) => a.eventType === "remote_stopped");
    expect(JSON.parse(stopped!.payload as string)).toEqual({ peak_devices: 3 });
    expect(useRemoteStore.getState()).toMatchObject({ running: false, info: null, devices: 0, peakDevices: 3 });
  });

  it("a new password takes the fresh info; disconnecting all takes the new info", async () => {
    const fresh = { ...INFO, key: "ff".repeat(16), code: "654321" };
    useRemoteStore.setState({ running: true, info: INFO, codeRotated: true, peakDevices: 4 });
    fake.answer("remote_set_password", null);
    fake.answer("remote_status", { running: true, info: fresh, devices: 0, hasPassword: true });
    expect(await setRemotePassword("segredo")).toBe(true);
    expect(useRemoteStore.getState()).toMatchObject({ info: fresh, hasPassword: true, codeRotated: false, peakDevices: 0 });

    fake.answer("remote_kick_all", false);
    expect(await kickAllRemoteDevices()).toBe(false);
    fake.answer("remote_kick_all", true);
    fake.fail("remote_status", "status caiu");
    expect(await kickAllRemoteDevices()).toBe(true);
    expect(reports("remote.status")).toHaveLength(1);
    expect(useRemoteStore.getState().error).toBeNull();
  });
});
