// A slideshow step with the real window manager: the image reaches the window
// made ready before the console looks at windows or monitors, as a slide does.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { testImage } from "../testing/gallery";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { useUiStore } from "../frame";
import { resetWindowManager, useProjectionStore } from "../projection";
import { answerProjectionWindows, testMonitor } from "../testing/projection";
import { resetGalleryStore, useGalleryStore } from "./galleryStore";
import { resetSlideshowStore, useSlideshowStore } from "./slideshowStore";

const image = testImage;

let fake: FakeBridge;

beforeEach(() => {
  fake = createFakeBridge();
  fake.answer("get_monitors", () => [testMonitor("HDMI-1"), testMonitor("HDMI-2", 1920)]);
  fake.answer("plugin:window|outer_position", () => ({ x: 1920, y: 0 }));
  fake.answer("project_image", () => null);
  answerProjectionWindows(fake);
  resetWindowManager();
  resetGalleryStore();
  resetSlideshowStore();
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null, pausedMonitor: null });
  useUiStore.setState({ selectedMonitor: "HDMI-2" });
  useGalleryStore.setState({ galleryImages: [image("a"), image("b"), image("c")] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  resetSlideshowStore();
  vi.restoreAllMocks();
});

it("a step goes to the window made ready before any look at windows or monitors", async () => {
  await useSlideshowStore.getState().start(7);
  expect(fake.callsOf("project_image").map((a) => a.path)).toEqual(["/p/a"]);

  const before = fake.calls.length;
  await useSlideshowStore.getState().next();
  expect(fake.calls.slice(before).map((c) => c.cmd)[0]).toBe("project_image");

  // A window found gone is made again and the image sent once more.
  fake.windows.delete("projection");
  await useSlideshowStore.getState().next();
  expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(2);
  expect(fake.callsOf("project_image").map((a) => a.path)).toEqual(["/p/a", "/p/b", "/p/c", "/p/c"]);
});
