// The slideshow of one tag's images on the projector: one run at a time,
// guarded by a generation that every start and stop bumps, so work begun for an
// older run drops its result.
import { create } from "zustand";
import { commands, listen, PROJECTION_WINDOW_LABEL, windows as win, type ImageInfo, type Unlisten } from "../bridge";
import { logAction, reportError, saveSetting, trackEvent } from "../diagnostics";
import { useUiStore } from "../frame";
import {
  registerReprojection,
  closeEndsProjection,
  closeProjection,
  registerScreenOwner,
  sendToProjectionWindow,
  takeScreen,
  useProjectionStore,
  watchForClose,
} from "../projection";
import type { SettingsMap } from "../slides";
import { useGalleryStore } from "./galleryStore";
import {
  DEFAULT_SLIDESHOW_CONFIG,
  MAX_CONSECUTIVE_FAILURES,
  RETRY_NOTICE,
  STOP_NOTICE,
  durationSecOf,
  parseSlideshowConfig,
  resolveSlideshowImages,
  serializeSlideshowConfig,
  slideDelayMs,
  slideshowSettingKey,
  tagIdOfKey,
  type SlideTransition,
  type SlideshowConfig,
} from "./slideshowModel";

export type StopReason = "user" | "other_projection" | "closed" | "empty" | "error";

export interface ActiveSlideshow {
  tagId: number;
  filename: string;
  paused: boolean;
  shown: number;
}

export interface SlideshowState {
  configs: Record<number, SlideshowConfig>;
  active: ActiveSlideshow | null;
  loadFromSettings: (map: SettingsMap) => void;
  getConfig: (tagId: number) => SlideshowConfig;
  getImages: (tagId: number) => ImageInfo[];
  start: (tagId: number) => Promise<void>;
  stop: (reason: StopReason | string) => void;
  next: () => Promise<void>;
  prev: () => Promise<void>;
  jumpTo: (filename: string) => Promise<void>;
  reprojectCurrent: () => Promise<void>;
  togglePause: () => void;
  setIntervalSec: (tagId: number, seconds: number) => void;
  setTransition: (tagId: number, transition: SlideTransition) => void;
  setImageDuration: (tagId: number, filename: string, seconds: number | null) => void;
  moveImage: (tagId: number, filename: string, position: number) => void;
  forgetTag: (tagId: number) => void;
}

const run = {
  generation: 0,
  request: 0,
  failures: 0,
  timer: null as ReturnType<typeof setTimeout> | null,
  unlistenClosed: null as Unlisten | null,
};

function cancelTimer(): void {
  if (run.timer !== null) clearTimeout(run.timer);
  run.timer = null;
}

const isFrozen = () => useProjectionStore.getState().isFrozen;
// Paused for a monitor that went away: the run keeps its place, sends nothing
// and counts no failure until the projection resumes.
const isPaused = () => useProjectionStore.getState().pausedMonitor !== null;

/**
 * After the run gave up: the last picture, or what was on screen before the
 * run, may still be shown, and then "Parar" must stay. When the projector shows
 * nothing (its window hidden or gone), the console must not say it projects.
 */
async function endIfNothingShown(): Promise<void> {
  let shown = true;
  try {
    shown = (await win.windowExists(PROJECTION_WINDOW_LABEL)) && (await win.isVisible(PROJECTION_WINDOW_LABEL));
  } catch {
    // Unknown: leave the projection as it is.
  }
  const projection = useProjectionStore.getState();
  if (shown || useSlideshowStore.getState().active !== null || !projection.isProjecting) return;
  if (projection.isFrozen || projection.pausedMonitor !== null) return;
  projection.setIsProjecting(false);
  // Numbered like every close of the console, so its "projection-closed" cannot
  // end a song or a picture started before that event arrives.
  closeProjection().catch((error) => {
    console.error("Erro ao fechar projeção:", error);
    reportError("store.slideshow.closeProjection", error);
  });
}

function haltClockProjection(): void {
  // The clock stops sending frames; the window stays for the slideshow.
  try {
    takeScreen("slideshow");
  } catch (error) {
    reportError("store.slideshow.haltClock", error);
  }
}

export const useSlideshowStore = create<SlideshowState>()((set, get) => {
  const setActive = (changes: Partial<ActiveSlideshow>) => {
    const active = get().active;
    if (active) set({ active: { ...active, ...changes } });
  };

  const updateConfig = (tagId: number, changes: Partial<SlideshowConfig>) => {
    const config = { ...get().getConfig(tagId), ...changes };
    set({ configs: { ...get().configs, [tagId]: config } });
    saveSetting(slideshowSettingKey(tagId), serializeSlideshowConfig(config));
  };

  const schedule = () => {
    cancelTimer();
    const active = get().active;
    if (!active || active.paused) return;
    const generation = run.generation;
    const delay = slideDelayMs(durationSecOf(get().getConfig(active.tagId), active.filename));
    run.timer = setTimeout(() => {
      run.timer = null;
      if (generation !== run.generation) return;
      // While frozen or paused the run keeps its place and looks again one duration later.
      if (isFrozen() || isPaused()) schedule();
      else void step(1);
    }, delay);
  };

  /** One attempt to put an image on the projector; true when it got there. */
  const attempt = async (image: ImageInfo, tagId: number): Promise<boolean> => {
    const generation = run.generation;
    const request = ++run.request;
    const closed = watchForClose();
    if (isPaused()) return false;
    const monitor = useUiStore.getState().selectedMonitor ?? "";
    try {
      // Like a slide step: to the window made ready the image goes at once, and
      // the looks at windows and monitors come after it.
      let sent = false;
      await sendToProjectionWindow(monitor, async () => {
        if (generation !== run.generation || request !== run.request || closed()) return;
        await commands.project_image({ path: image.path, monitor, transition: get().getConfig(tagId).transition });
        sent = true;
      });
      if (!sent) return false;
      run.failures = 0;
      if (useGalleryStore.getState().galleryError === RETRY_NOTICE) useGalleryStore.getState().setGalleryError(null);
      return true;
    } catch (error) {
      console.error("Erro ao projetar slide da apresentação:", error);
      reportError("store.slideshow.project", error);
      // A failure while paused, or from the monitor the pause is about, is not the picture's.
      if (generation === run.generation && !isPaused()) {
        run.failures++;
        if (run.failures >= MAX_CONSECUTIVE_FAILURES) {
          get().stop("error");
          useGalleryStore.getState().setGalleryError(STOP_NOTICE);
          void endIfNothingShown();
        } else if ((get().active?.shown ?? 0) === 0) {
          useGalleryStore.getState().setGalleryError(RETRY_NOTICE);
        }
      }
      return false;
    }
  };

  const show = async (filename: string) => {
    const active = get().active;
    if (!active) return;
    const image = get().getImages(active.tagId).find((i) => i.filename === filename);
    if (!image) return;
    const generation = run.generation;
    setActive({ filename });
    cancelTimer();
    const ok = await attempt(image, active.tagId);
    if (generation !== run.generation) return;
    if (ok) setActive({ shown: (get().active?.shown ?? 0) + 1 });
    if (get().active?.filename === filename) schedule();
  };

  const step = async (direction: 1 | -1) => {
    const active = get().active;
    if (!active) return;
    const images = get().getImages(active.tagId);
    if (images.length === 0) {
      get().stop("empty");
      return;
    }
    const at = images.findIndex((i) => i.filename === active.filename);
    const target = at < 0 ? images[0] : images[(at + direction + images.length) % images.length];
    await show(target.filename);
  };

  return {
    configs: {},
    active: null,

    loadFromSettings: (map) => {
      const configs: Record<number, SlideshowConfig> = {};
      for (const [key, value] of Object.entries(map)) {
        const tagId = tagIdOfKey(key);
        if (tagId === null || typeof value !== "string") continue;
        const config = parseSlideshowConfig(value);
        if (config) configs[tagId] = config;
      }
      set({ configs });
    },

    getConfig: (tagId) => get().configs[tagId] ?? DEFAULT_SLIDESHOW_CONFIG,

    getImages: (tagId) =>
      resolveSlideshowImages(useGalleryStore.getState().galleryImages, tagId, get().getConfig(tagId).order),

    start: async (tagId) => {
      if (get().active?.tagId === tagId) return;
      const images = get().getImages(tagId);
      if (images.length === 0) return;
      get().stop("other_projection");
      const generation = ++run.generation;
      run.failures = 0;
      set({ active: { tagId, filename: images[0].filename, paused: false, shown: 0 } });
      useProjectionStore.getState().setIsProjecting(true);
      const config = get().getConfig(tagId);
      trackEvent("slideshow_started", {
        image_count: images.length,
        interval_s: config.intervalSec,
        transition: config.transition,
      });
      logAction("start_slideshow", { tag_id: tagId });
      haltClockProjection();
      if (generation !== run.generation) return;
      try {
        // A close the console asked for before this run began is no end of it.
        const unlisten = listen("projection-closed", (event) => {
          if (closeEndsProjection(event)) get().stop("closed");
        });
        if (generation === run.generation) run.unlistenClosed = unlisten;
        else unlisten();
      } catch (error) {
        reportError("store.slideshow.listen", error);
      }
      if (generation === run.generation) await show(images[0].filename);
    },

    stop: (reason) => {
      const active = get().active;
      if (!active) return;
      run.generation++;
      cancelTimer();
      run.unlistenClosed?.();
      run.unlistenClosed = null;
      set({ active: null });
      trackEvent("slideshow_stopped", { reason, slides_shown: active.shown });
      logAction("stop_slideshow", { reason });
      if (reason !== "empty") return;
      const projection = useProjectionStore.getState();
      projection.setIsProjecting(false);
      projection.setIsFrozen(false);
      closeProjection().catch((error) => {
        console.error("Erro ao fechar projeção:", error);
        reportError("store.slideshow.closeProjection", error);
      });
    },

    next: async () => {
      if (!isFrozen()) await step(1);
    },
    prev: async () => {
      if (!isFrozen()) await step(-1);
    },

    jumpTo: async (filename) => {
      if (get().active && !isFrozen()) await show(filename);
    },

    reprojectCurrent: async () => {
      const active = get().active;
      if (!active || isFrozen()) return;
      const image = get().getImages(active.tagId).find((i) => i.filename === active.filename);
      if (image) await attempt(image, active.tagId);
    },

    togglePause: () => {
      const active = get().active;
      if (!active) return;
      const paused = !active.paused;
      setActive({ paused });
      schedule();
      logAction("toggle_slideshow_pause", { paused });
    },

    setIntervalSec: (tagId, seconds) => {
      if (!Number.isFinite(seconds) || seconds <= 0) return;
      updateConfig(tagId, { intervalSec: seconds });
      if (get().active?.tagId === tagId) schedule();
    },

    setTransition: (tagId, transition) => updateConfig(tagId, { transition }),

    setImageDuration: (tagId, filename, seconds) => {
      const durations = { ...get().getConfig(tagId).durations };
      if (seconds === null) delete durations[filename];
      else if (Number.isFinite(seconds) && seconds > 0) durations[filename] = seconds;
      else return;
      updateConfig(tagId, { durations });
      const active = get().active;
      if (active?.tagId === tagId && active.filename === filename) schedule();
    },

    moveImage: (tagId, filename, position) => {
      const names = get()
        .getImages(tagId)
        .map((i) => i.filename);
      const from = names.indexOf(filename);
      if (from < 0) return;
      const to = Math.min(Math.max(Math.trunc(position), 0), names.length - 1);
      if (to === from) return;
      names.splice(from, 1);
      names.splice(to, 0, filename);
      updateConfig(tagId, { order: names });
      logAction("reorder_slideshow", { tag_id: tagId });
    },

    forgetTag: (tagId) => {
      if (get().active?.tagId === tagId) get().stop("empty");
      const configs = get().configs;
      if (!(tagId in configs)) return;
      const rest = { ...configs };
      delete rest[tagId];
      set({ configs: rest });
      saveSetting(slideshowSettingKey(tagId), "");
    },
  };
});

/** Stops a running slideshow; other projections call it before they replace the image. */
export const stopSlideshow = (reason: StopReason | string) => useSlideshowStore.getState().stop(reason);

// A slide of the service lists, a picture or the clock taking the screen ends the slideshow.
registerScreenOwner("slideshow", ["slides", "image", "clock"], () => stopSlideshow("other_projection"));
// A resume or a move of the monitor shows the current image there; the timer
// has kept its place meanwhile.
registerReprojection("slideshow", () => void useSlideshowStore.getState().reprojectCurrent());

/**
 * Makes the slideshow follow the projection, its pause and the gallery (the
 * chosen monitor is followed by the projection's core, through the reprojection
 * registered above).
 * Installed by the console at start rather than when this module loads, so that
 * importing the module never reaches into another store.
 */
let uninstallWatchers: (() => void) | null = null;

export function installSlideshowWatchers(): () => void {
  if (uninstallWatchers) return uninstallWatchers;
  const slideshow = useSlideshowStore.getState;
  const stops = [
    useProjectionStore.subscribe((s, prev) => {
      if (prev.isProjecting && !s.isProjecting) slideshow().stop("closed");
    }),
    useProjectionStore.subscribe((s, prev) => {
      // The failures before a pause were the monitor going away, not the pictures.
      if (prev.pausedMonitor === null && s.pausedMonitor !== null) run.failures = 0;
    }),
    useGalleryStore.subscribe((s, prev) => {
      const active = slideshow().active;
      if (s.galleryImages !== prev.galleryImages && active && slideshow().getImages(active.tagId).length === 0) {
        slideshow().stop("empty");
      }
    }),
  ];
  uninstallWatchers = () => {
    stops.forEach((stop) => stop());
    uninstallWatchers = null;
  };
  return uninstallWatchers;
}

/** Ends any run and forgets every configuration and counter (tests). */
export function resetSlideshowStore(): void {
  cancelTimer();
  run.unlistenClosed?.();
  run.generation = 0;
  run.request = 0;
  run.failures = 0;
  run.unlistenClosed = null;
  useSlideshowStore.setState({ configs: {}, active: null });
}
