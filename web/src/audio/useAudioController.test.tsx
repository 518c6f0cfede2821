import { act, cleanup, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { useProjectionStore } from "../projection";
import { resetSongStore, useSongStore, useSyncStore } from "../songs";
import { testSong } from "../testing/songs";
import { useAudioStore } from "./audioStore";
import { NowPlayingBar } from "./NowPlayingBar";
import { useAudioController } from "./useAudioController";

const A = testSong(1, "Hino A", { audioUrl: "https://audio.example.invalid/a.mp3" });
const B = testSong(2, "Hino B", { audioUrl: "https://audio.example.invalid/b.mp3" });
const CACHED = "/home/op/.orvalen/audio_cache/a.mp3";

let fake: FakeBridge;
let online: boolean;

beforeEach(() => {
  fake = createFakeBridge();
  fake.answer("get_cached_audio_path", () => null);
  fake.answer("download_audio", () => CACHED);
  resetSongStore();
  useAudioStore.setState({ nowPlaying: null });
  useProjectionStore.setState({ isProjecting: false, isFrozen: false });
  online = true;
  vi.spyOn(navigator, "onLine", "get").mockImplementation(() => online);
  useSyncStore.setState({ isOnline: true });
  // jsdom has media elements but plays nothing: these say the data is there and playing starts.
  vi.spyOn(HTMLMediaElement.prototype, "readyState", "get").mockReturnValue(4);
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  // jsdom cannot read the program's own file scheme; that path has tests of its own.
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function playing(song = A) {
  act(() => useSongStore.getState().setSelectedSong(song));
  const hook = renderHook(() => useAudioController());
  await act(() => hook.result.current.startPlaying(song));
  await waitFor(() => expect(hook.result.current.isPlaying).toBe(true));
  return hook;
}

describe("audio controller", () => {
  it("drops a paused song's audio when another song is selected, unless it plays or a projection runs", async () => {
    const { result } = await playing();
    act(() => useSongStore.getState().setSelectedSong(B));
    expect(useAudioStore.getState().nowPlaying?.song.id).toBe(A.id);

    act(() => useProjectionStore.setState({ isProjecting: true }));
    act(() => result.current.pause());
    expect(useAudioStore.getState().nowPlaying?.song.id).toBe(A.id);

    act(() => useSongStore.getState().setSelectedSong(A));
    act(() => useProjectionStore.setState({ isProjecting: false }));
    act(() => useSongStore.getState().setSelectedSong(B));
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    expect(result.current).toMatchObject({ isPlaying: false, isLoading: false, hasError: false });
  });

  it("pauses when the projection stops and does not resume when it starts again", async () => {
    act(() => useProjectionStore.setState({ isProjecting: true }));
    const { result } = await playing();
    act(() => useProjectionStore.setState({ isProjecting: false }));
    expect(result.current.isPlaying).toBe(false);
    expect(useAudioStore.getState().nowPlaying?.song.id).toBe(A.id);
    act(() => useProjectionStore.setState({ isProjecting: true }));
    expect(result.current.isPlaying).toBe(false);
  });

  it("offline, shows the bar and plays only a song whose audio is cached", async () => {
    online = false;
    useSyncStore.setState({ isOnline: false });
    act(() => useSongStore.getState().setSelectedSong(A));
    function Bar() {
      return <NowPlayingBar audio={useAudioController()} />;
    }
    const { unmount } = render(<Bar />);
    await act(() => Promise.resolve());
    expect(screen.queryByTestId("now-playing")).toBeNull();
    unmount();

    fake.answer("get_cached_audio_path", ({ audioUrl }) => (audioUrl === A.audioUrl ? CACHED : null));
    render(<Bar />);
    await screen.findByTestId("now-playing");

    const { result } = renderHook(() => useAudioController());
    await waitFor(() => expect(result.current.isCachedForOffline).toBe(true));
    await act(() => result.current.startPlaying(B));
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    expect(fake.callsOf("download_audio")).toEqual([]);
    await act(() => result.current.startPlaying(A));
    expect(useAudioStore.getState().nowPlaying?.song.id).toBe(A.id);
  });
});
