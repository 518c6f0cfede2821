// Compiled only into the browser-test build: mounts pieces that have no page of
// their own yet (or not at the size a test needs), so the browser tests can
// measure them in a real layout.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { useProjectionStore, useSubtitleFontSize } from "../projection";
import { SlideCanvas, type ProjectionPayload } from "../slides";
import { useBibleStore } from "../bible";
import { useClockStore } from "../clock";
import { useSettingsStore } from "../settings";
import { useSongStore } from "../songs";
import { useUiStore } from "../frame";
import { useGalleryStore, useSlideshowStore } from "../gallery";
import { sanitizeSlideHtml } from "../remote";
import { useUpdateStore } from "../updates";
import { setQrEncoder, useRemoteStore, type QrEncoder } from "../remoteControl";

export interface SubtitleSizeInput {
  slides: string[];
  width: number;
  height: number;
  font?: string;
  weight?: string;
}

interface Mounted {
  root: Root;
  host: HTMLDivElement;
}

function mount(): Mounted {
  const host = document.createElement("div");
  document.body.appendChild(host);
  return { root: createRoot(host), host };
}

function unmount(mounted: Mounted | null): null {
  if (mounted) {
    flushSync(() => mounted.root.unmount());
    mounted.host.remove();
  }
  return null;
}

let subtitle: Mounted | null = null;
let subtitleSize = Number.NaN;

function SubtitleSizeProbe({ slides, width, height, font, weight }: SubtitleSizeInput) {
  subtitleSize = useSubtitleFontSize(slides, width, height, font, weight);
  return null;
}

let slide: Mounted | null = null;

// QR images whose address holds the marker wait here until released.
const heldQr: Array<() => void> = [];
let realQr: QrEncoder | null = null;
setQrEncoder((real) => (realQr = real));

const harness = {
  /** Renders (or re-renders) a component using useSubtitleFontSize; returns the size it settled on. */
  subtitleFontSize(input: SubtitleSizeInput): number {
    subtitle ??= mount();
    const mounted = subtitle;
    flushSync(() => mounted.root.render(<SubtitleSizeProbe {...input} />));
    return subtitleSize;
  },
  unmountSubtitleFontSize(): void {
    subtitle = unmount(subtitle);
  },
  /** Draws a payload with the renderer in a width × height box above the page, at its top left corner. */
  renderSlide(data: ProjectionPayload, width: number, height: number): void {
    slide ??= mount();
    const mounted = slide;
    flushSync(() =>
      mounted.root.render(
        <div data-harness-slide="" style={{ position: "fixed", left: 0, top: 0, width, height, zIndex: 1000 }}>
          <SlideCanvas data={data} className="h-full w-full" />
        </div>,
      ),
    );
  },
  unmountSlide(): void {
    slide = unmount(slide);
  },
  /** Holds back the QR images of addresses that contain `marker` until releaseQr(). */
  holdQr(marker: string): void {
    setQrEncoder((real) => async (text) => {
      const image = await real(text);
      if (!text.includes(marker)) return image;
      return new Promise<string>((resolve) => heldQr.push(() => resolve(image)));
    });
  },
  releaseQr(): void {
    for (const release of heldQr.splice(0)) release();
  },
  /** Makes every QR image fail. */
  failQr(): void {
    setQrEncoder(() => () => Promise.reject(new Error("sem codificador")));
  },
  /** The image the real encoder makes of `text`. */
  qrImage(text: string): Promise<string> {
    return realQr!(text);
  },
  /** The console's stores, for setting a scene up and reading what a screen published. */
  stores: {
    songs: useSongStore,
    bible: useBibleStore,
    settings: useSettingsStore,
    ui: useUiStore,
    projection: useProjectionStore,
    gallery: useGalleryStore,
    slideshow: useSlideshowStore,
    clock: useClockStore,
    updates: useUpdateStore,
    remote: useRemoteStore,
  },
  /** The phone page's slide HTML cleaner, for the fuzz test in a real browser. */
  sanitizeSlideHtml,
};

(window as unknown as Record<string, unknown>).__orvalenHarness = harness;
