import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testImage } from "../testing/gallery";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { resetErrorReports } from "../diagnostics";
import { useUiStore } from "../frame";
import { installMonitorFollow, pauseProjectionFor, resumeProjectionOn, useProjectionStore } from "../projection";
import { resetGalleryStore, useGalleryStore } from "./galleryStore";
import {
  MAX_TIMER_MS,
  RETRY_NOTICE,
  STOP_NOTICE,
  parseSlideshowConfig,
  resolveSlideshowImages,
  slideDelayMs,
} from "./slideshowModel";
import { installSlideshowWatchers, resetSlideshowStore, useSlideshowStore } from "./slideshowStore";
import { stopGalleryProjection } from "./controller";

vi.mock("../projection/windowManager", async (original) => ({
  ...(await original<typeof import("../projection/windowManager")>()),
  // The window's own handshake is tested with the window manager; here it is there at once.
  ensureProjectionWindow: async () => {},
  sendToProjectionWindow: async (_monitor: string, send: () => Promise<void>) => send(),
}));

const image = testImage;

let fake: FakeBridge;
let uninstall: () => void;
let stopFollow: () => void;
const show = useSlideshowStore.getState;
const projected = () => fake.callsOf("project_image").map((a) => a.path.slice(3));

beforeEach(() => {
  fake = createFakeBridge();
  fake.answer("project_image", () => null);
  resetGalleryStore();
  resetSlideshowStore();
  resetErrorReports();
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null });
  useUiStore.setState({ selectedMonitor: "HDMI-2" });
  uninstall = installSlideshowWatchers();
  // The console follows the selected monitor once for all owners of the screen.
  stopFollow = installMonitorFollow();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.useFakeTimers();
});

afterEach(() => {
  uninstall();
  stopFollow();
  resetSlideshowStore();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("parseSlideshowConfig", () => {
  it.each([
    ["not json", null],
    ["[1,2]", null],
    ["null", null],
    [
      '{"order":["a",3,"b"],"intervalSec":0,"transition":"wipe","durations":{"a":5,"b":-1,"c":"x"}}',
      { order: ["a", "b"], intervalSec: 10, transition: "fade", durations: { a: 5 } },
    ],
    ['{"order":"a","intervalSec":1e12,"transition":"cut","durations":[]}', { order: [], intervalSec: 1e12, transition: "cut", durations: {} }],
  ])("%s", (text, expected) => expect(parseSlideshowConfig(text)).toEqual(expected));

  it("loads only integer tag keys whose value parses", () => {
    show().loadFromSettings({
      slideshow_tag_3: '{"intervalSec":5}',
      slideshow_tag_x: '{"intervalSec":5}',
      "slideshow_tag_1.5": '{"intervalSec":5}',
      slideshow_tag_4: "",
      other: "1",
    });
    expect(Object.keys(show().configs)).toEqual(["3"]);
    expect(show().getConfig(3).intervalSec).toBe(5);
  });
});

describe("order", () => {
  it("puts the arranged images first, the rest newest first, and skips unknown names", () => {
    const images = [image("n1"), image("n2"), image("x", { archived: true }), image("o", { tag_ids: [1] }), image("n3")];
    const names = resolveSlideshowImages(images, 7, ["n3", "gone", "n1"]).map((i) => i.filename);
    expect(names).toEqual(["n3", "n1", "n2"]);
  });

  it("moving the last image first saves every current image in order", () => {
    useGalleryStore.setState({ galleryImages: [image("a"), image("b"), image("c")] });
    show().moveImage(7, "c", -5);
    expect(fake.callsOf("save_setting")).toEqual([
      { key: "slideshow_tag_7", value: '{"order":["c","a","b"],"intervalSec":10,"transition":"fade","durations":{}}' },
    ]);
  });
});

describe("running", () => {
  beforeEach(() => {
    useGalleryStore.setState({ galleryImages: [image("a"), image("b"), image("c")] });
  });

  it("starts with the newest image, steps on each interval and wraps", async () => {
    await show().start(7);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    for (let i = 0; i < 3; i++) await vi.advanceTimersByTimeAsync(10_000);
    expect(projected()).toEqual(["a", "b", "c", "a"]);
    expect(fake.callsOf("project_image")[0]).toEqual({ path: "/p/a", monitor: "HDMI-2", transition: "fade" });
    await show().prev();
    expect(show().active?.filename).toBe("c");
    expect(show().active?.shown).toBe(5);
  });

  it("the close of the picture stopped before it does not stop the run; another close does", async () => {
    // The close's event reaches the console after its answer, once the run has begun.
    let closed: { reason: string; request?: number } | null = null;
    fake.answer("close_projection", (args) => {
      closed = { reason: "hidden", request: args.request };
      return null;
    });
    useProjectionStore.setState({ isProjecting: true });
    await stopGalleryProjection();
    await show().start(7);
    fake.emitNative("projection-closed", closed!);
    expect(show().active?.tagId).toBe(7);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    fake.emitNative("projection-closed", { reason: "hidden" });
    expect(show().active).toBeNull();
  });

  it.each([
    // What was on screen before (or the last image) stays, with the projecting flag set.
    { name: "a shown window keeps the projection", window: "shown", closes: 0, projecting: true },
    // Nothing is on the projector: the console must not say it projects.
    { name: "a hidden window ends the projection", window: "hidden", closes: 1, projecting: false },
    { name: "no window ends the projection", window: "none", closes: 1, projecting: false },
  ])("three failures in a row stop the run with the stop notice: $name", async ({ window, closes, projecting }) => {
    if (window !== "none") fake.windows.add("projection");
    fake.answer("plugin:window|is_visible", () => window === "shown");
    fake.fail("project_image", "Erro ao projetar");
    await show().start(7);
    expect(useGalleryStore.getState().galleryError).toBe(RETRY_NOTICE);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(show().active).toBeNull();
    expect(useGalleryStore.getState().galleryError).toBe(STOP_NOTICE);
    const stopped = fake.callsOf("track_event").filter((a) => a.eventType === "slideshow_stopped");
    expect(stopped.map((a) => JSON.parse(a.payload ?? ""))).toEqual([{ reason: "error", slides_shown: 0 }]);
    expect(fake.callsOf("close_projection")).toHaveLength(closes);
    expect(useProjectionStore.getState().isProjecting).toBe(projecting);
  });

  it.each(["cut", "fade"] as const)(
    "paused for a monitor that went away, the %s run keeps its place without failures and resumes there",
    async (transition) => {
      show().setTransition(7, transition);
      await show().start(7);
      await vi.advanceTimersByTimeAsync(4_000);
      pauseProjectionFor("HDMI-2");
      // The gone monitor cannot take a picture: any attempt now would fail.
      fake.fail("project_image", "[projection] Monitor de projeção desconectado: HDMI-2");
      await vi.advanceTimersByTimeAsync(60_000);
      expect(show().active).toMatchObject({ filename: "a", paused: false });
      expect(useGalleryStore.getState().galleryError).toBeNull();
      expect(useProjectionStore.getState().isProjecting).toBe(true);
      expect(projected()).toEqual(["a"]);

      fake.answer("project_image", () => null);
      resumeProjectionOn("HDMI-2");
      await vi.advanceTimersByTimeAsync(0);
      expect(fake.callsOf("project_image").at(-1)).toEqual({ path: "/p/a", monitor: "HDMI-2", transition });
      await vi.advanceTimersByTimeAsync(10_000);
      expect(projected()).toEqual(["a", "a", "b"]);
    },
  );

  it("two failures, a success and two failures keep it running and the success drops the retry notice", async () => {
    const outcomes = [false, false, true, false, false];
    fake.answer("project_image", () => {
      if (!outcomes.shift()) throw "Erro ao projetar";
      return null;
    });
    await show().start(7);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(useGalleryStore.getState().galleryError).toBe(RETRY_NOTICE);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(useGalleryStore.getState().galleryError).toBeNull();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(show().active).not.toBeNull();
    expect(show().active?.shown).toBe(1);
    // After something reached the screen a failure no longer shows the retry notice.
    expect(useGalleryStore.getState().galleryError).toBeNull();
  });

  it("holds its place while frozen and moves on at most one duration after unfreezing", async () => {
    await show().start(7);
    useProjectionStore.setState({ isFrozen: true });
    await vi.advanceTimersByTimeAsync(35_000);
    await show().next();
    await show().jumpTo("c");
    expect(projected()).toEqual(["a"]);
    useProjectionStore.setState({ isFrozen: false });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(projected()).toEqual(["a", "b"]);
  });

  it("caps a huge stored interval instead of looping", async () => {
    expect(slideDelayMs(1e12)).toBe(MAX_TIMER_MS);
    show().loadFromSettings({ slideshow_tag_7: '{"intervalSec":1e12}' });
    await show().start(7);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(projected()).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(MAX_TIMER_MS);
    expect(projected()).toEqual(["a", "b"]);
  });

  it("stops with empty and closes the projection when the tag loses its last image", async () => {
    await show().start(7);
    useGalleryStore.setState({ galleryImages: [image("a", { archived: true })] });
    expect(show().active).toBeNull();
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.callsOf("close_projection")).toHaveLength(1);
  });

  it("projection closed or another projection ends the run without closing", async () => {
    await show().start(7);
    fake.emitNative("projection-closed", { reason: "hidden" });
    expect(show().active).toBeNull();
    await show().start(7);
    useProjectionStore.getState().setIsProjecting(false);
    expect(show().active).toBeNull();
    expect(fake.callsOf("close_projection")).toHaveLength(0);
  });

  it("a new monitor gets the current image without restarting its time", async () => {
    await show().start(7);
    await vi.advanceTimersByTimeAsync(4_000);
    useUiStore.setState({ selectedMonitor: "HDMI-3" });
    await vi.advanceTimersByTimeAsync(6_000);
    expect(fake.callsOf("project_image").map((a) => `${a.path}@${a.monitor}`)).toEqual([
      "/p/a@HDMI-2",
      "/p/a@HDMI-3",
      "/p/b@HDMI-3",
    ]);
  });
});
