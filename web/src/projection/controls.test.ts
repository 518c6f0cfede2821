import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import type { Song } from "../bridge";
import { resetErrorReports } from "../diagnostics";
import { stopClockProjection } from "../clock";
import { resetGalleryStore, resetSlideshowStore, useGalleryStore, useSlideshowStore } from "../gallery";
import { useUiStore } from "../frame";
import { INITIAL_SETTINGS, useSettingsStore } from "../settings";
import type { MonitorInfo } from "../slides";
import { useSongStore } from "../songs";
import { deferred, settle } from "../testing/async";
import { testImage } from "../testing/gallery";
import { answerProjectionWindows } from "../testing/projection";
import {
  clearSentKey,
  installMonitorFollow,
  installProjectionEscape,
  lastSendResult,
  nextSlide,
  prevSlide,
  resetSendQueue,
  selectSlide,
  sendQueueState,
  sendSlide,
  sendSlideIfChanged,
  startProjection,
  stopProjection,
  toggleFreezeForTab,
} from "./controls";
import { useProjectionStore } from "./projectionStore";
import { buildSlidePayload, buildSlides } from "./slideModel";
import { resetWindowManager, windowManagerState } from "./windowManager";

const monitor = (name: string, x = 0): MonitorInfo => ({
  name,
  label: `${name} (1920x1080)`,
  width: 1920,
  height: 1080,
  scale_factor: 1,
  position_x: x,
  position_y: 0,
});

const SONG: Song = {
  id: 1,
  title: "Alfa",
  content: "um\n\ndois\n\ntrês",
  collection: "Hinário",
  apiId: null,
  number: null,
  themeName: null,
  isOverride: false,
  addedAt: null,
  audioUrl: null,
  subtitle: null,
};

function payloadOf(index: number) {
  return buildSlidePayload(SONG, buildSlides(SONG, "default"), index)!;
}

let fake: FakeBridge;
let monitors: MonitorInfo[];

beforeEach(() => {
  fake = createFakeBridge();
  monitors = [monitor("HDMI-1"), monitor("HDMI-2", 1920)];
  fake.answer("get_monitors", () => monitors);
  answerProjectionWindows(fake);
  fake.answer("plugin:window|outer_position", () => ({ x: 0, y: 0 }));
  resetWindowManager();
  resetSendQueue();
  resetErrorReports();
  useSettingsStore.setState(INITIAL_SETTINGS);
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, projectingTab: null, pausedMonitor: null });
  useSongStore.setState({ selectedSong: SONG, activeSlideIndex: 0 });
  useUiStore.setState({ activeTab: "songs", selectedMonitor: "HDMI-1", lastProjectedMonitor: null, hasManuallyChangedMonitor: false });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

let stopFollow: (() => void) | null = null;

afterEach(() => {
  stopFollow?.();
  stopFollow = null;
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("send queue", () => {
  it("three quick sends deliver the first and the newest", async () => {
    const gate = deferred();
    let first = true;
    fake.answer("project_slide", async () => {
      if (first) {
        first = false;
        await gate.promise;
      }
      return null;
    });
    const results = [sendSlide("HDMI-1", payloadOf(0))];
    await settle(); // the first delivery is now under way
    results.push(sendSlide("HDMI-1", payloadOf(1)), sendSlide("HDMI-1", payloadOf(2)));
    await settle();
    expect(fake.callsOf("project_slide")).toHaveLength(1);
    gate.resolve();
    expect(await Promise.all(results)).toEqual([true, true, true]);
    expect(fake.callsOf("project_slide").map((a) => a.content)).toEqual(["UM", "TRÊS"]);
    expect(fake.callsOf("project_slide")[0]).toMatchObject({ monitor: "HDMI-1", itemType: "song", title: "Alfa" });
  });

  it("frozen sends nothing and keeps the sent key", async () => {
    await sendSlide("HDMI-1", payloadOf(0));
    const key = sendQueueState().sentKey;
    useProjectionStore.setState({ isFrozen: true });
    expect(await sendSlide("HDMI-1", payloadOf(1))).toBe(true);
    expect(fake.callsOf("project_slide")).toHaveLength(1);
    expect(sendQueueState().sentKey).toBe(key);
  });

  it("sendSlideIfChanged skips the same payload", async () => {
    sendSlideIfChanged("HDMI-1", payloadOf(0));
    sendSlideIfChanged("HDMI-1", payloadOf(0));
    await settle();
    expect(fake.callsOf("project_slide")).toHaveLength(1);
    clearSentKey();
    sendSlideIfChanged("HDMI-1", payloadOf(0));
    await settle();
    expect(fake.callsOf("project_slide")).toHaveLength(2);
  });

  it("a failed delivery clears the sent key so the slide is sent again", async () => {
    fake.fail("project_slide", "boom");
    expect(await sendSlide("HDMI-1", payloadOf(0))).toBe(false);
    expect(await lastSendResult()).toBe(false);
    expect(sendQueueState().sentKey).toBe("");
    fake.answer("project_slide", null);
    sendSlideIfChanged("HDMI-1", payloadOf(0));
    await settle();
    expect(fake.callsOf("project_slide")).toHaveLength(2);
  });

  it("no monitor fails the send with the fixed text", async () => {
    monitors = [];
    expect(await sendSlide("HDMI-1", payloadOf(0))).toBe(false);
    const errors = fake.callsOf("track_event").map((a) => JSON.parse(a.payload as string));
    expect(errors).toContainEqual({ source: "projection", message: "[projection] Nenhum monitor disponível" });
  });

  it("a refused window creation is reported with the shell's text", async () => {
    fake.fail("plugin:webview|create_webview_window", "sem tela");
    expect(await sendSlide("HDMI-1", payloadOf(0))).toBe(false);
    const errors = fake.callsOf("track_event").map((a) => JSON.parse(a.payload as string));
    expect(errors).toContainEqual({ source: "projection.createWindow", message: "Falha ao criar janela de projeção: sem tela" });
    expect(fake.callsOf("project_slide")).toHaveLength(0);
  });
});

describe("window manager", () => {
  it("creates the window hidden on the monitor in logical pixels, then reuses it", async () => {
    monitors = [monitor("HDMI-1"), { ...monitor("HDMI-2", 3840), width: 3840, height: 2160, scale_factor: 2 }];
    await sendSlide("HDMI-2", payloadOf(0));
    const created = fake.callsOf("plugin:webview|create_webview_window");
    expect(created).toHaveLength(1);
    expect(created[0].options).toMatchObject({
      label: "projection",
      url: "index.html#/projection",
      title: "Orvalen — Projeção",
      x: 1920,
      y: 0,
      width: 1920,
      height: 1080,
      visible: false,
      focus: false,
      decorations: false,
      alwaysOnTop: true,
    });
    // The back end shows it, full screen, once the page has painted the slide.
    expect(fake.callsOf("plugin:window|set_fullscreen")).toEqual([]);
    expect(fake.callsOf("plugin:window|set_focus")).toEqual([]);
    expect(windowManagerState().cachedMonitor).toBe("HDMI-2");
    fake.answer("plugin:window|outer_position", () => ({ x: 3840, y: 0 }));
    await sendSlide("HDMI-2", payloadOf(1));
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(1);
  });

  it("a step to the window made ready goes out before any look at windows or monitors", async () => {
    await sendSlide("HDMI-1", payloadOf(0));
    const before = fake.calls.length;
    await sendSlide("HDMI-1", payloadOf(1));
    const after = fake.calls.slice(before).map((c) => c.cmd);
    expect(after[0]).toBe("project_slide");
    // The looks come afterwards, and a window found gone is created again and the slide sent once more.
    fake.windows.delete("projection");
    await sendSlide("HDMI-1", payloadOf(2));
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(2);
    expect(fake.callsOf("project_slide").map((a) => a.content)).toEqual(["UM", "DOIS", "TRÊS", "TRÊS"]);
  });

  // The window manager moves the full-screen window onto the console while
  // the projector drops out; a window whose page has loaded is never built
  // again for it, only one whose page is gone.
  it.each([
    { name: "hidden with its page: moved back", shown: false, pageGone: false, destroyed: 0, movedBack: true },
    { name: "shown with its page: kept, the back end puts it back", shown: true, pageGone: false, destroyed: 0, movedBack: false },
    { name: "its page gone: destroyed and created again", shown: true, pageGone: true, destroyed: 1, movedBack: false },
  ])("a window moved more than 50 px away, $name", async ({ shown, pageGone, destroyed, movedBack }) => {
    await sendSlide("HDMI-2", payloadOf(0));
    fake.answer("plugin:window|outer_position", () => ({ x: 0, y: 0 }));
    fake.answer("plugin:window|is_visible", (args: { label: string }) => args.label !== "projection" || shown);
    if (pageGone) fake.emitNative("projection-closed", { reason: "destroyed" });
    await sendSlide("HDMI-2", payloadOf(1));
    expect(fake.callsOf("plugin:window|destroy")).toHaveLength(destroyed);
    expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(1 + destroyed);
    expect(fake.callsOf("plugin:window|set_position").some((a) => a.x === 1920)).toBe(movedBack);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ content: "DOIS", monitor: "HDMI-2" });
  });
});

describe("controls", () => {
  it("start projects the selected slide and tracks the event", async () => {
    expect(await startProjection("songs", "HDMI-1")).toBe(true);
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, projectingTab: "songs" });
    await settle();
    const events = fake.callsOf("track_event").map((a) => a.eventType);
    expect(events).toContain("song_projected");
  });

  it("a step reaches the projector before the console draws it", async () => {
    expect(await startProjection("songs", "HDMI-1")).toBe(true);
    await settle();
    // What each render of a part of the console that shows the step saw sent by then.
    const seen: Array<{ index: number; sent: number }> = [];
    renderHook(() => {
      const index = useSongStore((s) => s.activeSlideIndex);
      seen.push({ index, sent: fake.callsOf("project_slide").length });
    });
    const sentBefore = fake.callsOf("project_slide").length;
    await lastSendResult();
    nextSlide("songs", "HDMI-1");
    await settle();
    expect(seen.find((r) => r.index === 1)?.sent).toBe(sentBefore + 1);
  });

  it("a failed start leaves the console not projecting", async () => {
    monitors = [];
    expect(await startProjection("songs", "HDMI-1")).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });

  it("start without an item does nothing", async () => {
    useSongStore.setState({ selectedSong: null, activeSlideIndex: -1 });
    expect(await startProjection("songs", "HDMI-1")).toBe(false);
    expect(fake.callsOf("project_slide")).toHaveLength(0);
  });

  // The back end answers commands in the order they were sent, so the close
  // need not wait for a send under way; a send still to reach its command
  // drops it once it sees the close.
  it("stop closes at once while a send is under way, and nothing is sent after it", async () => {
    const gate = deferred();
    fake.answer("project_slide", () => gate.promise.then(() => null));
    const sending = sendSlide("HDMI-1", payloadOf(0));
    useProjectionStore.setState({ isProjecting: true });
    await settle(); // the delivery is now under way
    void sendSlide("HDMI-1", payloadOf(1));
    const stopping = stopProjection();
    await settle();
    expect(fake.callsOf("close_projection")).toHaveLength(1);
    gate.resolve();
    await Promise.all([sending, stopping]);
    const order = fake.calls.map((c) => c.cmd).filter((c) => c === "project_slide" || c === "close_projection");
    expect(order).toEqual(["project_slide", "close_projection"]);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });

  it("stop does nothing while frozen", async () => {
    useProjectionStore.setState({ isProjecting: true, isFrozen: true });
    await stopProjection();
    expect(fake.callsOf("close_projection")).toHaveLength(0);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
  });

  it("stepping past the last slide stops; before the first does nothing", async () => {
    await startProjection("songs", "HDMI-1");
    expect(nextSlide("songs", "HDMI-1")).toBe("moved");
    expect(nextSlide("songs", "HDMI-1")).toBe("moved");
    expect(nextSlide("songs", "HDMI-1")).toBe("stopped");
    await settle();
    expect(fake.callsOf("close_projection")).toHaveLength(1);
    useSongStore.setState({ activeSlideIndex: 0 });
    expect(prevSlide("songs", "HDMI-1")).toBe("noop");
  });

  it("freeze stores the frozen copy without a projection", () => {
    useSongStore.setState({ activeSlideIndex: 1 });
    toggleFreezeForTab("songs");
    expect(useProjectionStore.getState()).toMatchObject({
      isFrozen: true,
      frozenContent: { type: "slide", content: "DOIS", title: "", itemType: "song", background: "/backgrounds/bg-song-body.png" },
    });
    toggleFreezeForTab("songs");
    expect(useProjectionStore.getState()).toMatchObject({ isFrozen: false, frozenContent: null });
  });
});

describe("useProjectionControls", () => {
  it("a monitor change while frozen resets the window when the freeze ends, before sending", async () => {
    const { useProjectionControls } = await import("../projectionPanel");
    stopFollow = installMonitorFollow();
    renderHook(() => useProjectionControls(useUiStore((s) => s.selectedMonitor) ?? ""));
    await act(async () => {
      await startProjection("songs", "HDMI-1");
    });
    await act(settle);
    act(() => toggleFreezeForTab("songs"));
    act(() => useUiStore.getState().setSelectedMonitor("HDMI-2"));
    await act(settle);
    expect(fake.callsOf("reset_projection_window")).toHaveLength(0);
    act(() => toggleFreezeForTab("songs"));
    // The old window is destroyed first; the new one is created after a short pause.
    await act(() => vi.waitFor(() => expect(fake.callsOf("project_slide")).toHaveLength(2)));
    await act(settle);
    const order = fake.calls.map((c) => c.cmd).filter((c) => c === "reset_projection_window" || c === "project_slide");
    expect(order).toEqual(["project_slide", "reset_projection_window", "project_slide"]);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ monitor: "HDMI-2" });
  });

  it("the first choice of a monitor keeps the window; each later change resets it once, panel or not", async () => {
    const { useProjectionControls } = await import("../projectionPanel");
    stopFollow = installMonitorFollow();
    useUiStore.setState({ selectedMonitor: null, availableMonitors: monitors });
    renderHook(() => useProjectionControls(useUiStore((s) => s.selectedMonitor) ?? ""));
    act(() => useUiStore.getState().setSelectedMonitor("HDMI-1"));
    await act(settle);
    expect(fake.callsOf("reset_projection_window")).toHaveLength(0);
    await act(async () => {
      await startProjection("songs", "HDMI-1");
    });
    act(() => useUiStore.getState().setSelectedMonitor("HDMI-2"));
    await act(() => vi.waitFor(() => expect(fake.callsOf("project_slide").map((a) => a.monitor)).toEqual(["HDMI-1", "HDMI-2"])));
    await act(settle);
    expect(fake.callsOf("reset_projection_window")).toHaveLength(1);
  });

  it("Escape from the projection window stops the song once, with the panel mounted", async () => {
    const { useProjectionControls } = await import("../projectionPanel");
    const stopEscape = installProjectionEscape();
    try {
      renderHook(() => useProjectionControls("HDMI-1"));
      await act(async () => {
        await startProjection("songs", "HDMI-1");
      });
      act(() => fake.emitNative("projection-key-press", { key: "Escape" }));
      await act(settle);
      expect(useProjectionStore.getState().isProjecting).toBe(false);
      expect(fake.callsOf("close_projection")).toHaveLength(1);
    } finally {
      stopEscape();
    }
  });

  it("projection-closed ends the projection", async () => {
    const { useProjectionControls } = await import("../projectionPanel");
    const { result } = renderHook(() => useProjectionControls("HDMI-1"));
    await act(async () => {
      await result.current.handleStartProjection();
    });
    act(() => fake.emitNative("projection-closed", { reason: "hidden" }));
    expect(result.current.isProjecting).toBe(false);
  });

  it("keys from the projection window step the slides; Enter does nothing", async () => {
    const { useProjectionControls } = await import("../projectionPanel");
    renderHook(() => useProjectionControls("HDMI-1"));
    await act(async () => {
      await startProjection("songs", "HDMI-1");
    });
    act(() => fake.emitNative("projection-key-press", { key: "Enter" }));
    expect(useSongStore.getState().activeSlideIndex).toBe(0);
    act(() => fake.emitNative("projection-key-press", { key: "ArrowRight" }));
    expect(useSongStore.getState().activeSlideIndex).toBe(1);
    await act(settle);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ content: "DOIS" });
  });
});

describe("a close and the projection started after it", () => {
  // The back end answers a close at once; its "projection-closed" reaches the
  // console later, when the next projection may already have started.
  let heldClose: { reason: string; request?: number } | null;
  beforeEach(() => {
    heldClose = null;
    resetGalleryStore();
    resetSlideshowStore();
    fake.answer("close_projection", (args) => {
      heldClose = { reason: "hidden", ...(args.request !== undefined ? { request: args.request } : {}) };
      return null;
    });
  });

  const STOPS: Array<[string, () => Promise<void> | void]> = [
    ["the operator's stop", () => stopProjection()],
    ["the clock's stop", () => stopClockProjection()],
    [
      "the slideshow's give-up",
      async () => {
        // None of its pictures reaches the hidden window: the third failure ends the run and the projection.
        fake.answer("plugin:window|is_visible", () => false);
        fake.fail("project_image", "Erro ao projetar imagem");
        useGalleryStore.setState({ galleryImages: [testImage("a.png"), testImage("b.png")] });
        const slideshow = useSlideshowStore.getState();
        await slideshow.start(7);
        await slideshow.next();
        await slideshow.next();
      },
    ],
  ];

  it.each(STOPS)("%s heard after F5 started the next song leaves that song on", async (_, stop) => {
    const { useProjectionControls } = await import("../projectionPanel");
    const { result } = renderHook(() => useProjectionControls("HDMI-1"));
    await act(async () => {
      await result.current.handleStartProjection();
    });
    await act(async () => {
      await stop();
    });
    await act(settle);
    expect(heldClose).not.toBeNull();
    useSongStore.setState({ activeSlideIndex: 1 });
    await act(async () => {
      await result.current.handleStartProjection();
    });
    const sentKey = sendQueueState().sentKey;

    act(() => fake.emitNative("projection-closed", heldClose!));
    expect(result.current.isProjecting).toBe(true);
    expect(sendQueueState().sentKey).toBe(sentKey);
    // The next step still reaches the screen.
    act(() => result.current.goNext());
    await act(settle);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ content: "TRÊS" });

    // A close nobody in this console asked for (another window's) still ends it.
    act(() => fake.emitNative("projection-closed", { reason: "hidden" }));
    expect(result.current.isProjecting).toBe(false);
  });

  it("a close heard with nothing started since ends the projection, and what was queued for it", async () => {
    const { useProjectionControls } = await import("../projectionPanel");
    const { result } = renderHook(() => useProjectionControls("HDMI-1"));
    await act(async () => {
      await result.current.handleStartProjection();
    });
    const gate = deferred();
    fake.answer("project_slide", () => gate.promise.then(() => null));
    act(() => result.current.goNext());
    await act(settle); // that step is on its way
    act(() => result.current.goNext());
    act(() => fake.emitNative("projection-closed", { reason: "hidden" }));
    expect(result.current.isProjecting).toBe(false);
    gate.resolve();
    await act(settle);
    // The step under way finishes; the one queued behind it is dropped.
    expect(fake.callsOf("project_slide").map((a) => a.content)).toEqual(["UM", "DOIS"]);
  });

  it("F5 pressed right after a stop, a slow send still under way, projects again after the close", async () => {
    const gate = deferred();
    fake.answer("project_slide", () => gate.promise.then(() => null));
    const first = startProjection("songs", "HDMI-1");
    await settle(); // the first slide is on its way
    const stopping = stopProjection();
    await settle();
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    const second = startProjection("songs", "HDMI-1");
    gate.resolve();
    await Promise.all([first, stopping, second]);
    const order = fake.calls.map((c) => c.cmd).filter((c) => c === "project_slide" || c === "close_projection");
    expect(order).toEqual(["project_slide", "close_projection", "project_slide"]);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
  });
});

describe("a song saved in the editor while it is selected", () => {
  // Saved from the editor's tab, where the projection panel (and its live
  // follow) is not mounted.
  const save = (content: string) =>
    useSongStore.getState().updateSong(SONG.id, { id: SONG.id, title: "Alfa", content, collection: "Hinário" });

  it.each([
    ["the slide on screen still exists: the same index, new text", 1, "um\n\nDOIS CORRIGIDO\n\ntrês", 1, "DOIS CORRIGIDO"],
    ["fewer slides than the index: the last one", 2, "um\n\nDOIS CORRIGIDO", 1, "DOIS CORRIGIDO"],
  ])("%s", async (_, index, content, expectedIndex, shown) => {
    useUiStore.setState({ activeTab: "editor" });
    useSongStore.setState({ playlist: [SONG, { ...SONG, id: 2, title: "Beta" }] });
    await startProjection("songs", "HDMI-1", true);
    selectSlide("songs", "HDMI-1", index);
    await lastSendResult();

    expect(await save(content)).toEqual({ success: true });
    await settle();
    const songs = useSongStore.getState();
    expect(songs.selectedSong).toMatchObject({ id: SONG.id, content, isOverride: true });
    expect(songs.activeSlideIndex).toBe(expectedIndex);
    expect(songs.playlist.map((s) => s.content)).toEqual([content, SONG.content]);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ content: shown });
  });

  it.each([
    ["cannot be read", () => fake.fail("search_songs", "Erro ao buscar louvores: disk I/O error")],
    ["still answers with the old text", () => fake.answer("search_songs", { songs: [SONG], total_count: 1 })],
  ])("the list refreshed after the save %s: the selection, the service list and the projector get the saved text", async (_, refresh) => {
    useUiStore.setState({ activeTab: "editor" });
    useSongStore.setState({ searchResults: [SONG], playlist: [SONG] });
    await startProjection("songs", "HDMI-1", true);
    selectSlide("songs", "HDMI-1", 1);
    await lastSendResult();
    refresh();

    const content = "um\n\nDOIS CORRIGIDO\n\ntrês";
    expect(await save(content)).toEqual({ success: true });
    await settle();
    const songs = useSongStore.getState();
    expect(songs.selectedSong).toMatchObject({ id: SONG.id, content, isOverride: true });
    expect(songs.playlist.map((s) => s.content)).toEqual([content]);
    expect(fake.callsOf("project_slide").at(-1)).toMatchObject({ content: "DOIS CORRIGIDO" });
  });

  it("not projected, or frozen, nothing is sent, and the selection is the saved song all the same", async () => {
    useSongStore.setState({ activeSlideIndex: 2 });
    await save("um\n\nDOIS CORRIGIDO");
    expect(useSongStore.getState()).toMatchObject({ activeSlideIndex: 1, selectedSong: { content: "um\n\nDOIS CORRIGIDO" } });
    expect(fake.callsOf("project_slide")).toHaveLength(0);

    await startProjection("songs", "HDMI-1", true);
    useProjectionStore.setState({ isFrozen: true });
    await save("um\n\nOUTRA VEZ");
    await settle();
    expect(fake.callsOf("project_slide").map((a) => a.content)).toEqual(["DOIS CORRIGIDO"]);
    expect(useSongStore.getState().selectedSong?.content).toBe("um\n\nOUTRA VEZ");
  });
});
