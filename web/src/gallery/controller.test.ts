import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ImageInfo } from "../bridge";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { useUiStore } from "../frame";
import { installMonitorFollow, pauseProjectionFor, resumeProjectionOn, useProjectionStore } from "../projection";
import { projectSelectedImage, stopGalleryProjection } from "./controller";
import { resetGalleryStore, useGalleryStore } from "./galleryStore";
import { resetSlideshowStore, useSlideshowStore } from "./slideshowStore";

vi.mock("../projection/windowManager", async (original) => ({
  ...(await original<typeof import("../projection/windowManager")>()),
  // The window's handshake has its own tests; here the window is there at once.
  ensureProjectionWindow: async () => {},
  sendToProjectionWindow: async (_monitor: string, send: () => Promise<void>) => send(),
}));

const image: ImageInfo = { filename: "a.png", path: "/p/a.png", size: 1, sort_ts: 1, archived: false, tag_ids: [7] };
let fake: FakeBridge;

beforeEach(() => {
  fake = createFakeBridge();
  resetGalleryStore();
  resetSlideshowStore();
  resetErrorReports();
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null });
  useUiStore.setState({ selectedMonitor: "HDMI-2" });
  useGalleryStore.setState({ galleryImages: [image], selectedImage: image, activeFilter: 7 });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe("projecting one image", () => {
  it("stops a slideshow, projects on the chosen monitor without a transition and reports it", async () => {
    fake.answer("project_image", () => null);
    useSlideshowStore.setState({ active: { tagId: 7, filename: "a.png", paused: true, shown: 1 } });
    await projectSelectedImage();
    expect(useSlideshowStore.getState().active).toBeNull();
    expect(fake.callsOf("project_image")).toEqual([{ path: "/p/a.png", monitor: "HDMI-2" }]);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    const projected = fake.callsOf("track_event").filter((a) => a.eventType === "image_projected");
    expect(projected.map((a) => JSON.parse(a.payload ?? ""))).toEqual([{ filename: "a.png", filter: "tag" }]);
  });

  it("a failure takes the projecting flag back and shows the native text in the toast", async () => {
    fake.fail("project_image", "Erro ao projetar imagem: arquivo não encontrado");
    await projectSelectedImage();
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(useGalleryStore.getState().galleryError).toBe("Erro ao projetar imagem: arquivo não encontrado");
  });

  it("stop clears both flags and closes the projection", async () => {
    fake.answer("close_projection", () => null);
    useProjectionStore.setState({ isProjecting: true, isFrozen: true });
    await stopGalleryProjection();
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(fake.callsOf("close_projection")).toHaveLength(1);
  });
});

describe("a picture through a pause", () => {
  let stopFollow: () => void;
  beforeEach(() => {
    fake.answer("project_image", () => null);
    stopFollow = installMonitorFollow();
  });
  afterEach(() => stopFollow());

  const other: ImageInfo = { ...image, filename: "b.png", path: "/p/b.png" };

  it.each([
    { name: "on the returning monitor", choice: "HDMI-2", chosenDuringPause: null },
    { name: "on the monitor the operator chose", choice: "HDMI-3", chosenDuringPause: null },
    { name: "the one chosen during the pause, on the returning monitor", choice: "HDMI-2", chosenDuringPause: other },
  ])("is shown again $name", async ({ choice, chosenDuringPause }) => {
    await projectSelectedImage();
    pauseProjectionFor("HDMI-2");
    if (chosenDuringPause) {
      useGalleryStore.setState({ selectedImage: chosenDuringPause });
      await projectSelectedImage();
    }
    // Nothing reaches a screen while paused, and the console still projects.
    expect(fake.callsOf("project_image")).toHaveLength(1);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    resumeProjectionOn(choice);
    await vi.waitFor(() => expect(fake.callsOf("project_image")).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fake.callsOf("project_image")).toHaveLength(2);
    expect(fake.callsOf("project_image")[1]).toEqual({ path: (chosenDuringPause ?? image).path, monitor: choice });
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, pausedMonitor: null });
  });
});
