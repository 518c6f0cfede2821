import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { useAppInitStore } from "../console";
import { ERROR_REPORT_MAX_KEYS, ERROR_REPORT_WINDOW_MS, reportError, resetErrorReports, saveSetting } from "../diagnostics";
import { useAudioStore } from "../audio";
import { useUiStore } from "../frame";
import { DEFAULT_SETTINGS, SETTINGS_TABLE } from "../slides";
import { useSyncStore } from "../songs";
import { INITIAL_SETTINGS, settingsFromMap, useSettingsStore } from "./settingsStore";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("DEFAULT_SETTINGS", () => {
  it("has 55 text keys", () => {
    expect(Object.keys(DEFAULT_SETTINGS)).toHaveLength(55);
    for (const v of Object.values(DEFAULT_SETTINGS)) expect(typeof v).toBe("string");
  });

  it("holds every stored key with its default text", () => {
    const area = (prefix: string, top: string, height: string) => ({
      [`${prefix}Top`]: top,
      [`${prefix}Left`]: "0",
      [`${prefix}Width`]: "100",
      [`${prefix}Height`]: height,
    });
    expect(DEFAULT_SETTINGS).toEqual({
      songBackground: "/backgrounds/bg-song.png",
      songBodyBackground: "/backgrounds/bg-song-body.png",
      bibleBackground: "/backgrounds/bg-bible.png",
      projectionMode: "default",
      theme: "system",
      songTitleColor: "#ffffff",
      songLyricsColor: "#ffffff",
      bibleTitleColor: "#ffffff",
      bibleLyricsColor: "#ffffff",
      endProjectionOnAudioEnd: "true",
      auto_sync_enabled: "true",
      betaChannel: "false",
      showSongNumber: "true",
      betaNoticeSeenVersion: "",
      feedback_user_name: "",
      feedback_user_email: "",
      last_sync_at: "",
      songTitleFont: "Inter",
      songTitleSize: "32",
      songTitleWeight: "bold",
      songLyricsFont: "Inter",
      songLyricsSize: "72",
      songLyricsWeight: "bold",
      bibleTitleFont: "Inter",
      bibleTitleSize: "40",
      bibleTitleWeight: "bold",
      bibleLyricsFont: "Inter",
      bibleLyricsSize: "64",
      bibleLyricsWeight: "medium",
      clockFont: "Inter",
      clockSize: "120",
      clockColor: "#ffffff",
      clockBgColor: "#000000",
      clockBackground: "",
      clockPosition: "center",
      ...area("titleArea", "0", "15"),
      ...area("contentArea", "15", "85"),
      ...area("lyricsArea", "0", "100"),
      ...area("bibleTitleArea", "0", "15"),
      ...area("bibleContentArea", "15", "85"),
    });
  });
});

describe("settings read rules", () => {
  const rows: Array<{ name: string; map: Record<string, string>; check: Record<string, unknown> }> = [
    {
      name: "empty table gives the table's defaults",
      map: {},
      check: {
        theme: "dark",
        songTitleSize: 32,
        titleArea: { top: 0, left: 0, width: 100, height: 15 },
        contentArea: { top: 15, left: 0, width: 100, height: 85 },
        bibleLyricsWeight: "medium",
        showSongNumber: true,
        betaChannel: false,
      },
    },
    { name: "empty text stays empty", map: { songBackground: "" }, check: { songBackground: "" } },
    { name: "empty number reads 0", map: { songTitleSize: "" }, check: { songTitleSize: 0 } },
    { name: "non-numeric number reads the default", map: { songTitleSize: "abc" }, check: { songTitleSize: 32 } },
    { name: "infinite number reads the default", map: { titleAreaHeight: "Infinity" }, check: { titleArea: { top: 0, left: 0, width: 100, height: 15 } } },
    { name: "fractional number", map: { bibleLyricsSize: "61.5" }, check: { bibleLyricsSize: 61.5 } },
    { name: "showSongNumber 'no' is true", map: { showSongNumber: "no" }, check: { showSongNumber: true } },
    { name: "showSongNumber 'false' is false", map: { showSongNumber: "false" }, check: { showSongNumber: false } },
    { name: "betaChannel 'TRUE' is false", map: { betaChannel: "TRUE" }, check: { betaChannel: false } },
    { name: "betaChannel 'true' is true", map: { betaChannel: "true" }, check: { betaChannel: true } },
    { name: "theme light kept", map: { theme: "light" }, check: { theme: "light" } },
    { name: "theme system reads dark", map: { theme: "system" }, check: { theme: "dark" } },
    { name: "feedback name key", map: { feedback_user_name: "Ana" }, check: { feedbackUserName: "Ana" } },
  ];
  for (const row of rows) it(row.name, () => expect(settingsFromMap(row.map)).toMatchObject(row.check));

  it("other stores read their keys", () => {
    useSyncStore.getState().loadFromSettings({ auto_sync_enabled: "False", last_sync_at: "" });
    expect(useSyncStore.getState()).toMatchObject({ autoSyncEnabled: true, lastSyncAt: null });
    useUiStore.getState().loadFromSettings({ last_projected_monitor: "" });
    expect(useUiStore.getState().lastProjectedMonitor).toBeNull();
    useUiStore.getState().loadFromSettings({ last_projected_monitor: "HDMI-1" });
    expect(useUiStore.getState().lastProjectedMonitor).toBe("HDMI-1");
  });

  it("in-memory areas before loading differ from the table", () => {
    expect(INITIAL_SETTINGS.titleArea).toEqual({ top: 0, left: 0, width: 100, height: 11 });
    expect(INITIAL_SETTINGS.contentArea).toEqual({ top: 11, left: 0, width: 100, height: 89 });
  });

  it("the audio store reads its key", () => {
    expect(useAudioStore.getState().endProjectionOnAudioEnd).toBe(true);
    useAudioStore.getState().loadFromSettings({ endProjectionOnAudioEnd: "false" });
    expect(useAudioStore.getState().endProjectionOnAudioEnd).toBe(false);
    useAudioStore.getState().loadFromSettings({ endProjectionOnAudioEnd: "" });
    expect(useAudioStore.getState().endProjectionOnAudioEnd).toBe(true);
  });

  it("values before loading", () => {
    expect(INITIAL_SETTINGS).toEqual({
      songBackground: "/backgrounds/bg-song.png",
      songBodyBackground: "/backgrounds/bg-song-body.png",
      bibleBackground: "/backgrounds/bg-bible.png",
      songTitleColor: "#ffffff",
      songLyricsColor: "#ffffff",
      bibleTitleColor: "#ffffff",
      bibleLyricsColor: "#ffffff",
      songTitleFont: "Inter",
      songLyricsFont: "Inter",
      bibleTitleFont: "Inter",
      bibleLyricsFont: "Inter",
      songTitleSize: 32,
      songLyricsSize: 72,
      bibleTitleSize: 40,
      bibleLyricsSize: 64,
      songTitleWeight: "bold",
      songLyricsWeight: "bold",
      bibleTitleWeight: "bold",
      bibleLyricsWeight: "medium",
      projectionMode: "default",
      subtitleFontSize: 66,
      clockFont: "Inter",
      clockSize: 120,
      clockColor: "#ffffff",
      clockBgColor: "#000000",
      clockBackground: "",
      clockPosition: "center",
      titleArea: { top: 0, left: 0, width: 100, height: 11 },
      contentArea: { top: 11, left: 0, width: 100, height: 89 },
      lyricsArea: { top: 0, left: 0, width: 100, height: 100 },
      bibleTitleArea: { top: 0, left: 0, width: 100, height: 11 },
      bibleContentArea: { top: 11, left: 0, width: 100, height: 89 },
      theme: "dark",
      showSongNumber: true,
      betaChannel: false,
      betaNoticeSeenVersion: "",
      feedbackUserName: "",
      feedbackUserEmail: "",
    });
    expect(useSyncStore.getInitialState()).toMatchObject({ autoSyncEnabled: true, lastSyncAt: null });
  });
});

describe("setters and reporting", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = createFakeBridge();
    resetErrorReports();
    useSettingsStore.setState(INITIAL_SETTINGS);
  });
  afterEach(() => vi.restoreAllMocks());

  it("setters save text values under their keys and log the change", async () => {
    const s = useSettingsStore.getState();
    s.setSongTitleSize(40);
    s.setShowSongNumber(false);
    s.setFeedbackUserName("Ana");
    s.setSubtitleFontSize(50);
    await flush();
    expect(fake.callsOf("save_setting")).toEqual([
      { key: "songTitleSize", value: "40" },
      { key: "showSongNumber", value: "false" },
      { key: "feedback_user_name", value: "Ana" },
    ]);
    expect(fake.callsOf("log_action").map((a) => a.details)).toEqual([
      '{"key":"songTitleSize"}',
      '{"key":"showSongNumber"}',
      '{"key":"feedback_user_name"}',
    ]);
    expect(useSettingsStore.getState().subtitleFontSize).toBe(50);
  });

  it("each named setter sets its own field and saves it under its own keys", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const area = { top: 1, left: 2, width: 3, height: 4 };
    const sample = { text: "x", number: 7, notFalse: false, exactlyTrue: true, theme: "light", area, textOrNull: null };
    const rows = SETTINGS_TABLE.filter((r) => r.store === "settings" && r.key !== null && r.field !== "feedbackUserEmail");
    for (const row of rows) {
      useSettingsStore.setState(INITIAL_SETTINGS);
      fake.calls.length = 0;
      const setter = `set${row.field[0].toUpperCase()}${row.field.slice(1)}`;
      const value = sample[row.kind];
      (useSettingsStore.getState() as unknown as Record<string, (v: unknown) => void>)[setter](value);
      await flush();
      const expected =
        row.kind === "area"
          ? ["Top", "Left", "Width", "Height"].map((side, i) => ({ key: `${row.key}${side}`, value: String(i + 1) }))
          : [{ key: row.key, value: String(value) }];
      expect(fake.callsOf("save_setting"), setter).toEqual(expected);
      expect(useSettingsStore.getState()[row.field], setter).toEqual(value);
    }
  });

  it("area setter saves four keys in order", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    useSettingsStore.getState().setTitleArea({ top: 1, left: 2, width: 3, height: 4 });
    await flush();
    expect(fake.callsOf("save_setting")).toEqual([
      { key: "titleAreaTop", value: "1" },
      { key: "titleAreaLeft", value: "2" },
      { key: "titleAreaWidth", value: "3" },
      { key: "titleAreaHeight", value: "4" },
    ]);
  });

  it("a failed save keeps the value and reports once", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.fail("save_setting", "Erro ao salvar setting: disco cheio");
    useSettingsStore.getState().setTheme("light");
    await flush();
    expect(useSettingsStore.getState().theme).toBe("light");
    const events = fake.callsOf("track_event").filter((a) => a.eventType === "error");
    expect(events.map((e) => JSON.parse(e.payload as string))).toEqual([
      { source: "store.saveSetting", message: "Erro ao salvar setting: disco cheio" },
    ]);
  });

  it("reportError throttles per source and message", async () => {
    const t0 = 1_000_000;
    reportError("a", new Error("x"), { extra: 1 }, t0);
    reportError("a", "x", undefined, t0 + 10);
    reportError("b", "x", undefined, t0 + 10);
    reportError("a", "x", undefined, t0 + ERROR_REPORT_WINDOW_MS);
    await flush();
    const sent = fake.callsOf("track_event").map((a) => JSON.parse(a.payload as string));
    expect(sent).toEqual([
      { source: "a", message: "x", extra: 1 },
      { source: "b", message: "x" },
      { source: "a", message: "x" },
    ]);
  });

  it("a full table evicts only the first key", async () => {
    const t0 = 5_000_000;
    for (let i = 0; i < ERROR_REPORT_MAX_KEYS; i++) reportError("s", `m${i}`, undefined, t0 + i);
    reportError("s", "new", undefined, t0 + 600);
    reportError("s", "m0", undefined, t0 + 601);
    reportError("s", "m2", undefined, t0 + 602);
    await flush();
    const messages = fake.callsOf("track_event").map((a) => JSON.parse(a.payload as string).message);
    expect(messages.slice(ERROR_REPORT_MAX_KEYS)).toEqual(["new", "m0"]);
  });

  it("saveSetting does not wait", () => {
    fake.answer("save_setting", () => new Promise(() => {}));
    saveSetting("x", "y");
    expect(fake.callsOf("save_setting")).toEqual([{ key: "x", value: "y" }]);
  });
});

describe("initializeStore", () => {
  beforeEach(() => {
    useAppInitStore.setState({ isInitialized: false, isLoading: false });
    useSettingsStore.setState(INITIAL_SETTINGS);
    resetErrorReports();
  });

  it("loads the settings and runs the first search", async () => {
    const fake = createFakeBridge();
    fake.answer("init_database", { collections: [{ name: "Hinário", song_count: 1 }], settings: { songTitleSize: "50" }, lastSyncAt: null, autoSyncEnabled: true });
    const promise = useAppInitStore.getState().initializeStore();
    expect(useAppInitStore.getState().isLoading).toBe(true);
    await promise;
    expect(useAppInitStore.getState()).toMatchObject({ isLoading: false, isInitialized: true });
    expect(useSettingsStore.getState().songTitleSize).toBe(50);
    expect(fake.callsOf("search_songs")).toEqual([{ query: "", category: "Todas", limit: 100, offset: 0 }]);
  });

  it("a failure opens with the in-memory values and no search", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = createFakeBridge();
    fake.fail("init_database", "Erro ao acessar banco: x");
    await useAppInitStore.getState().initializeStore();
    expect(useAppInitStore.getState()).toMatchObject({ isLoading: false, isInitialized: true });
    expect(useSettingsStore.getState().titleArea.height).toBe(11);
    expect(fake.callsOf("search_songs")).toEqual([]);
    await flush();
    expect(JSON.parse(fake.callsOf("track_event")[0].payload as string)).toEqual({ source: "store.init", message: "Erro ao acessar banco: x" });
  });
});
