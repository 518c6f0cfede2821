import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { formatAudioTime, isPlayableSource, seekForKey } from "./model";
import { AudioPlayer, IDLE, type MediaElement, type PlayerState } from "./player";
import { resetAudioPrecache, runAudioPrecache } from "./precache";

class FakeMedia implements MediaElement {
  readyState = 0;
  currentTime = 0;
  duration = Number.NaN;
  playing = false;
  refusePlay = false;
  private listeners = new Map<string, Set<() => void>>();
  constructor(public src: string) {}
  play() {
    if (this.refusePlay) return Promise.reject(new Error("NotAllowedError"));
    this.playing = true;
    return Promise.resolve();
  }
  pause() {
    this.playing = false;
  }
  removeAttribute(name: string) {
    if (name === "src") this.src = "";
  }
  load() {}
  addEventListener(type: string, l: () => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(l);
  }
  removeEventListener(type: string, l: () => void) {
    this.listeners.get(type)?.delete(l);
  }
  fire(type: string) {
    for (const l of [...(this.listeners.get(type) ?? [])]) l();
  }
}

const SONG_URL = "https://audio.example.invalid/hino-12.mp3";
const CACHED_PATH = "/home/u/.local/share/orvalen/audio/abc.mp3";
const CACHED_URL = "orvalen-file://localhost/home/u/.local/share/orvalen/audio/abc.mp3";
// What the element gets for the cached file: the page reads it and hands over a blob address.
const CACHED_BLOB = `blob:${CACHED_URL}`;

let fake: FakeBridge;
let elements: FakeMedia[];
let state: PlayerState;
let online: boolean;
let ended: number;
let warn: ReturnType<typeof vi.spyOn>;
// The local files the page read and the blob addresses it released.
let opened: string[];
let released: string[];
let openLocal: (address: string) => Promise<{ url: string; release(): void }>;

function player() {
  return new AudioPlayer({
    update: (patch) => (state = { ...state, ...patch }),
    isOnline: () => online,
    onAudioEnd: () => ended++,
    createElement: (src) => {
      const e = new FakeMedia(src);
      elements.push(e);
      return e;
    },
    openLocal: (address) => {
      opened.push(address);
      return openLocal(address);
    },
  });
}

const sources = () => elements.map((e) => e.src);
const reports = () => fake.callsOf("track_event").map((e) => JSON.parse(e.payload as string));

beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeBridge();
  resetErrorReports();
  resetAudioPrecache();
  elements = [];
  opened = [];
  released = [];
  openLocal = async (address) => ({ url: `blob:${address}`, release: () => released.push(`blob:${address}`) });
  state = { ...IDLE };
  online = true;
  ended = 0;
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("texts and keys", () => {
  it.each([
    [0, "0:00"],
    [187.9, "3:07"],
    [3600, "60:00"],
    [-1, "0:00"],
    [Number.NaN, "0:00"],
    [Number.POSITIVE_INFINITY, "0:00"],
  ])("formatAudioTime(%s) = %s", (s, text) => expect(formatAudioTime(s)).toBe(text));

  it.each([
    ["ArrowRight", 196, 200, 200],
    ["ArrowUp", 10, 200, 15],
    ["ArrowLeft", 3, 200, 0],
    ["ArrowDown", 30, 200, 25],
    ["Home", 30, 200, 0],
    ["End", 30, 200, 200],
    ["a", 30, 200, null],
  ])("%s at %i of %i → %s", (key, at, duration, to) => expect(seekForKey(key, at, duration)).toBe(to));

  it.each([
    ["https://a.invalid/x.mp3", true],
    ["http://a.invalid/x.mp3", true],
    [CACHED_URL, true],
    ["orvalen://app/audio/teste.wav", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["orvalen-file://outro/x.mp3", false],
    ["data:audio/wav;base64,AAAA", false],
    ["hino.mp3", false],
  ])("%s playable: %s", (url, ok) => expect(isPlayableSource(url)).toBe(ok));
});

describe("source choice", () => {
  it("plays the cached file first and makes no request to the song's address", async () => {
    fake.answer("get_cached_audio_path", () => CACHED_PATH);
    const p = player();
    await p.loadAndPlay(SONG_URL);
    expect(state).toMatchObject({ isLoading: true, isPlaying: false });
    elements[0].duration = 200;
    elements[0].fire("loadedmetadata");
    elements[0].readyState = 4;
    elements[0].fire("canplay");
    await vi.advanceTimersByTimeAsync(0);
    expect(opened).toEqual([CACHED_URL]);
    expect(sources()).toEqual([CACHED_BLOB]);
    expect(state).toMatchObject({ isLoading: false, isPlaying: true, duration: 200, hasError: false });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sources()).toEqual([CACHED_BLOB]);
    expect(released).toEqual([]);
    p.stop();
    expect(released).toEqual([CACHED_BLOB]);
  });

  it("a cached file the page cannot read falls back to the song's address once", async () => {
    fake.answer("get_cached_audio_path", () => CACHED_PATH);
    openLocal = () => Promise.reject(new Error("status 404"));
    await player().loadAndPlay(SONG_URL);
    expect(warn).toHaveBeenCalledWith("[useAudioPlayer] cache URL falhou, tentando URL direta");
    expect(sources()).toEqual([SONG_URL]);
  });

  it("a read that ends after the player moved on is released and plays nothing", async () => {
    fake.answer("get_cached_audio_path", () => CACHED_PATH);
    let finish: () => void = () => {};
    openLocal = (address) =>
      new Promise((resolve) => {
        finish = () => resolve({ url: `blob:${address}`, release: () => released.push(`blob:${address}`) });
      });
    const p = player();
    const loading = p.loadAndPlay(SONG_URL);
    await vi.advanceTimersByTimeAsync(0);
    p.stop();
    finish();
    await loading;
    expect(elements).toEqual([]);
    expect(released).toEqual([CACHED_BLOB]);
    expect(state).toEqual(IDLE);
  });

  it("a damaged cached file falls back to the song's address once, with its warning", async () => {
    fake.answer("get_cached_audio_path", () => CACHED_PATH);
    const p = player();
    await p.loadAndPlay(SONG_URL);
    elements[0].fire("error");
    elements[0].fire("error");
    expect(warn).toHaveBeenCalledWith("[useAudioPlayer] cache URL falhou, tentando URL direta");
    expect(sources()).toEqual(["", SONG_URL]);
    elements[1].fire("error");
    expect(elements).toHaveLength(2);
    expect(state).toMatchObject({ hasError: true, isLoading: false, isPlaying: false });
    // Events of the freed element change nothing.
    elements[0].fire("canplay");
    expect(state.hasError).toBe(true);
    p.play();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.isPlaying).toBe(false);
  });

  it("offline, a damaged cached file ends in the error state", async () => {
    online = false;
    fake.answer("get_cached_audio_path", () => CACHED_PATH);
    const p = player();
    await p.loadAndPlay(SONG_URL);
    elements[0].fire("error");
    expect(elements).toHaveLength(1);
    expect(state).toMatchObject({ hasError: true, isLoading: false });
  });

  it("15 s without canplay: the fallback once, then the time-out error", async () => {
    fake.answer("get_cached_audio_path", () => CACHED_PATH);
    const p = player();
    await p.loadAndPlay(SONG_URL);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(elements).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(warn).toHaveBeenCalledWith("[useAudioPlayer] timeout no cache, tentando URL direta");
    expect(sources()).toEqual(["", SONG_URL]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(state).toMatchObject({ hasError: true, isLoading: false });
    expect(reports()).toContainEqual({ source: "audio.timeout", message: "loading timeout (15s)" });
  });

  it.each([
    ["offline refuses a web address", false, SONG_URL],
    ["online refuses another scheme", true, "file:///etc/passwd"],
  ])("%s", async (_, isOnline, url) => {
    online = isOnline;
    fake.answer("get_cached_audio_path", () => null);
    await player().loadAndPlay(url);
    expect(elements).toEqual([]);
    expect(state).toMatchObject({ hasError: true, isLoading: false, isPlaying: false });
  });

  it("a refused play is reported; the end calls back", async () => {
    fake.answer("get_cached_audio_path", () => null);
    const p = player();
    await p.loadAndPlay(SONG_URL);
    elements[0].refusePlay = true;
    elements[0].fire("canplay");
    await vi.advanceTimersByTimeAsync(0);
    expect(state).toMatchObject({ hasError: true, isPlaying: false });
    expect(reports()[0]).toMatchObject({ source: "audio.play" });
    await p.loadAndPlay(SONG_URL);
    elements[1].fire("canplay");
    await vi.advanceTimersByTimeAsync(0);
    expect(state).toMatchObject({ hasError: false, isPlaying: true });
    elements[1].fire("ended");
    expect(ended).toBe(1);
    expect(state.isPlaying).toBe(false);
    p.stop();
    expect(state).toEqual(IDLE);
  });
});

describe("pre-cache", () => {
  const downloads = () => fake.callsOf("download_audio").map((a) => a.audioUrl);

  it("downloads each address once per connected period and again after a reconnection", async () => {
    runAudioPrecache(["a", null, "b", "a"], true);
    runAudioPrecache(["a", "b", "b"], true);
    expect(downloads()).toEqual(["a", "b"]);
    runAudioPrecache(["a", "b"], false);
    runAudioPrecache(["a", "b"], true);
    expect(downloads()).toEqual(["a", "b"]);
    runAudioPrecache(["a", "b"], true);
    expect(downloads()).toEqual(["a", "b", "a", "b"]);
  });

  it("a failed address is tried again only 60 s after its failure", async () => {
    fake.answer("download_audio", () => Promise.reject("erro ao conectar"));
    runAudioPrecache(["a"], true);
    await vi.advanceTimersByTimeAsync(0);
    runAudioPrecache(["a"], true);
    await vi.advanceTimersByTimeAsync(59_000);
    runAudioPrecache(["a"], true);
    expect(downloads()).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(1_000);
    runAudioPrecache(["a"], true);
    expect(downloads()).toEqual(["a", "a"]);
    expect(reports()[0]).toMatchObject({ source: "audio.precache" });
  });
});
