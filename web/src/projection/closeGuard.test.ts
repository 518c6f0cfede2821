import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { haltClockProjection, startClockProjection, stopClockProjection } from "../clock";
import { resetErrorReports } from "../diagnostics";
import { useUiStore } from "../frame";
import {
  projectSelectedImage,
  resetGalleryStore,
  resetSlideshowStore,
  stopGalleryProjection,
  useGalleryStore,
  useSlideshowStore,
} from "../gallery";
import { INITIAL_SETTINGS, useSettingsStore } from "../settings";
import { useSongStore } from "../songs";
import { deferred, settle } from "../testing/async";
import { testImage } from "../testing/gallery";
import { testMonitor } from "../testing/projection";
import { testSong } from "../testing/songs";
import {
  installMonitorFollow,
  pauseProjectionFor,
  resetSendQueue,
  resumeProjectionOn,
  startProjection,
} from "./controls";
import { useProjectionStore } from "./projectionStore";
import { resetWindowManager } from "./windowManager";

let fake: FakeBridge;
let stopFollow: () => void;
// While set, a projection window being created waits for it: the window
// manager's ensure is still under way.
let creation: ReturnType<typeof deferred> | null;

beforeEach(() => {
  fake = createFakeBridge();
  creation = null;
  fake.answer("get_monitors", () => [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920)]);
  let projectionAt = { x: 0, y: 0 };
  fake.answer("plugin:webview|create_webview_window", async (args) => {
    await creation?.promise;
    const options = args.options as { label: string; x: number; y: number };
    fake.windows.add(options.label);
    projectionAt = { x: options.x, y: options.y };
    setTimeout(() => fake.emitNative("projection-ready", {}), 0);
    return null;
  });
  fake.answer("plugin:window|outer_position", () => projectionAt);
  resetWindowManager();
  resetSendQueue();
  resetGalleryStore();
  resetSlideshowStore();
  resetErrorReports();
  useSettingsStore.setState(INITIAL_SETTINGS);
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, projectingTab: null, pausedMonitor: null });
  useUiStore.setState({ activeTab: "songs", selectedMonitor: "HDMI-1", lastProjectedMonitor: null, hasManuallyChangedMonitor: false });
  useSongStore.setState({ selectedSong: testSong(1, "Alfa", { content: "um\n\ndois" }), activeSlideIndex: 0 });
  useGalleryStore.setState({ galleryImages: [testImage("a.png")], selectedImage: testImage("a.png") });
  stopFollow = installMonitorFollow();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  stopFollow();
  haltClockProjection();
  resetSlideshowStore();
  vi.restoreAllMocks();
});

const moveAway = () => useUiStore.getState().setSelectedMonitor("HDMI-2");
// A resume whose window is gone (its page did not survive the pause) builds it again.
const resumeAway = () => {
  pauseProjectionFor("HDMI-1");
  fake.windows.delete("projection");
  resumeProjectionOn("HDMI-2");
};
const startSlideshow = () => useSlideshowStore.getState().start(7);
const startSong = () => startProjection("songs", "HDMI-1", true);

interface Case {
  name: string;
  /** Puts the owner on screen before (nothing for a first projection). */
  project: (() => unknown) | null;
  /** The projection that waits for its window. */
  show: () => unknown;
  /** The operator's stop. */
  stop: () => unknown;
}

const CASES: Case[] = [
  { name: "a picture's first projection", project: null, show: projectSelectedImage, stop: stopGalleryProjection },
  { name: "a picture moved to another monitor", project: projectSelectedImage, show: moveAway, stop: stopGalleryProjection },
  { name: "a picture after a resume", project: projectSelectedImage, show: resumeAway, stop: stopGalleryProjection },
  { name: "the slideshow after a resume", project: startSlideshow, show: resumeAway, stop: stopGalleryProjection },
  { name: "the clock moved to another monitor", project: startClockProjection, show: moveAway, stop: stopClockProjection },
  // The gallery's "Parar" stops whatever is projected, without waiting for the slides' chain.
  { name: "a song moved to another monitor", project: startSong, show: moveAway, stop: stopGalleryProjection },
];

describe("a stop while the projection window is being made ready", () => {
  it.each(CASES)("$name: nothing reaches the projector after the close", async ({ project, show, stop }) => {
    if (project) {
      await project();
      await settle();
    }
    const created = fake.callsOf("plugin:webview|create_webview_window").length;
    creation = deferred();
    void show();
    await vi.waitFor(() => expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(created + 1));
    await stop();
    creation.resolve();
    await settle();

    const commands = fake.calls.map((c) => c.cmd);
    const closedAt = commands.lastIndexOf("close_projection");
    expect(closedAt).toBeGreaterThanOrEqual(0);
    expect(commands.slice(closedAt).filter((cmd) => cmd.startsWith("project_"))).toEqual([]);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });
});
