// The page of the projection window: draws whatever the native side last sent
// and answers the ready and paint handshake.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { commands, convertFileSrc, emit, listen, readFile } from "../bridge";
import { EMPTY_PAYLOAD, SlideCanvas, cssFontWeight, fontFamilyCss, type ProjectionPayload } from "../slides";
import { reportError } from "../diagnostics";
import { ImageCache } from "./imageCache";
import { recordPaintTiming } from "./paintTimings";

export const BUILTIN_BACKGROUNDS = [
  "/backgrounds/bg-song.png",
  "/backgrounds/bg-song-body.png",
  "/backgrounds/bg-bible.png",
];
export const FORWARDED_KEYS = new Set([
  "Escape",
  "ArrowRight",
  "ArrowDown",
  "ArrowLeft",
  "ArrowUp",
  "Enter",
  " ",
  "PageDown",
  "PageUp",
]);
/** How long a new slide waits for its picture to decode before it is drawn anyway. */
export const DECODE_WAIT_MS = 300;
const FADE_MS = 600;

export function backgroundUrlOf(background: string | null | undefined): string | undefined {
  if (!background) return undefined;
  return background.startsWith("/backgrounds/") ? background : convertFileSrc(background);
}

// A new image decoded for every slide kept its pixels until the next garbage
// collection, and the projection's web process grew by hundreds of MiB over a
// few hundred slides with the same background. The last few decoded images are
// kept (and with them their decoded data), so a repeated background costs nothing.
//
// They are kept as elements of this document, and the slide shows the very
// element that was decoded, moved into its background layer. Any other element
// would not do: an element given a URL, even one the page holds decoded, is told
// of its picture only on a later task, so the first paint after a slide change
// showed the new text on black (a new element) or on the old picture (a changed
// `src`) for a frame or more.
const DECODED_KEEP = 8;
const decoded = new Map<string, { img: HTMLImageElement; ready: Promise<void> }>();
const FILL_STYLE = "position:absolute;inset:0;width:100%;height:100%;object-fit:fill";

function decodedHolder(): HTMLElement | null {
  if (typeof document === "undefined" || !document.body) return null;
  let holder = document.getElementById("projection-decoded");
  if (!holder) {
    holder = document.createElement("div");
    holder.id = "projection-decoded";
    holder.setAttribute("aria-hidden", "true");
    holder.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;overflow:hidden;opacity:0;pointer-events:none";
    document.body.appendChild(holder);
  }
  return holder;
}

function keptImage(url: string): { img: HTMLImageElement; ready: Promise<void> } {
  const known = decoded.get(url);
  if (known) {
    decoded.delete(url);
    decoded.set(url, known);
    return known;
  }
  const img = new Image();
  img.decoding = "sync";
  img.alt = "";
  img.draggable = false;
  img.style.cssText = FILL_STYLE;
  img.src = url;
  decodedHolder()?.appendChild(img);
  const ready =
    typeof img.decode === "function"
      ? img.decode().catch(() => {
          // Not decodable now (a missing file, a revoked URL): try again next time.
          if (decoded.get(url)?.img === img && img.parentElement?.id === "projection-decoded") {
            decoded.delete(url);
            img.remove();
          }
        })
      : Promise.resolve();
  const entry = { img, ready };
  decoded.set(url, entry);
  // The oldest go, except one that a slide is showing right now.
  for (const [oldUrl, old] of decoded) {
    if (decoded.size <= DECODED_KEEP) break;
    if (old.img.parentElement && old.img.parentElement.id !== "projection-decoded") continue;
    old.img.remove();
    decoded.delete(oldUrl);
  }
  return entry;
}

export function decodeImage(url: string): Promise<void> {
  return keptImage(url).ready;
}

/** Whether the kept element of `url` has its picture decoded now. */
function isDecoded(url: string): boolean {
  const known = decoded.get(url);
  return !!known && known.img.complete && known.img.naturalWidth > 0;
}

/** How many decoded images are kept; for tests. */
export function decodedImageCount(): number {
  return decoded.size;
}

/**
 * The background layer of the projected slide: the kept, decoded element of
 * `url` itself, moved here before the paint that shows the slide and back to
 * the holder when the slide changes.
 */
export function KeptBackground({ url }: { url: string }) {
  const box = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const here = box.current;
    if (!here) return;
    const { img } = keptImage(url);
    here.appendChild(img);
    return () => {
      if (img.parentElement === here) decodedHolder()?.appendChild(img);
    };
  }, [url]);
  return <div ref={box} style={{ position: "absolute", inset: 0 }} />;
}

const renderKeptBackground = (url: string) => <KeptBackground url={url} />;

function withinWait(promise: Promise<unknown>): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, DECODE_WAIT_MS);
    promise.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      () => {
        clearTimeout(timer);
        resolve();
      },
    );
  });
}

const isImagePayload = (p: ProjectionPayload) => !!p.is_image && !!p.image_path;

interface Drawing {
  payload: ProjectionPayload;
  /** What stays on screen while an image payload's file is not loaded yet. */
  fallback: ProjectionPayload;
  imageUrl: string | null;
  /** The image under `imageUrl`: on screen until the new one is ready, then while it fades in. */
  previousImageUrl: string | null;
  /** `imageUrl`'s own element has loaded and decoded it; until then it is drawn transparent. */
  imageReady: boolean;
  /** `imageUrl` fades in over the previous image once it is ready. */
  fade: boolean;
  clockBackgroundUrl: string | null;
  /** A stop drew the page blank before its window was hidden; the next commit ends it. */
  blank: boolean;
}

const NOTHING_DRAWN: Drawing = {
  payload: EMPTY_PAYLOAD,
  fallback: EMPTY_PAYLOAD,
  imageUrl: null,
  previousImageUrl: null,
  imageReady: false,
  fade: false,
  clockBackgroundUrl: null,
  blank: false,
};

export function ProjectionView() {
  const [drawing, setDrawing] = useState<Drawing>(NOTHING_DRAWN);
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cacheRef = useRef<ImageCache | null>(null);
  if (!cacheRef.current) cacheRef.current = new ImageCache(readFile);
  const cache = cacheRef.current;

  // The commit after which a paint acknowledgement is due, in commit order.
  const lastAcked = useRef<ProjectionPayload | null>(null);
  useLayoutEffect(() => {
    const payload = drawing.payload;
    if (lastAcked.current === payload) return;
    lastAcked.current = payload;
    if (payload.token !== undefined && payload.token !== null) {
      emit("projection-painted", { token: payload.token }).catch((error) =>
        console.error("[projection] Falha ao confirmar pintura:", error),
      );
    }
  }, [drawing.payload]);

  useEffect(() => {
    let alive = true;
    let chain = Promise.resolve();
    let received = 0;
    let latestImagePath: string | null = null;
    let latestClockBackground: string | null = null;

    // The new image is drawn transparent over the one on screen until its own
    // element has it decoded (see the effect below); only then does it cut or fade in.
    const showImage = (url: string, transition: string | undefined) => {
      setDrawing((d) => {
        if (d.imageUrl === url) return d;
        clearTimeout(fadeTimer.current);
        cache.shownUrl = url;
        const below = d.imageReady ? d.imageUrl : d.previousImageUrl;
        // Back to the image still on screen under one not shown yet: one element
        // cannot stand in two layers, and it is the one to show anyway.
        if (below === url) return { ...d, imageUrl: url, previousImageUrl: null, imageReady: true, fade: false };
        return { ...d, imageUrl: url, previousImageUrl: below, imageReady: false, fade: transition === "fade" && below !== null };
      });
    };

    const prepare = (p: ProjectionPayload): Promise<void> => {
      if (p.item_type === "clock") {
        return p.clock_background ? withinWait(cache.load(p.clock_background).then(decodeImage)) : Promise.resolve();
      }
      if (isImagePayload(p)) return withinWait(cache.load(p.image_path!).then(decodeImage));
      const url = backgroundUrlOf(p.background);
      return url ? withinWait(decodeImage(url)) : Promise.resolve();
    };

    const commit = (p: ProjectionPayload) => {
      if (!alive) return;
      flushSync(() =>
        setDrawing((d) => {
          const next: Drawing = { ...d, payload: p, blank: false };
          if (!isImagePayload(p)) {
            next.fallback = p;
            next.imageUrl = null;
            next.previousImageUrl = null;
            next.imageReady = false;
            cache.shownUrl = null;
          }
          return next;
        }),
      );
      recordPaintTiming(p);
      if (isImagePayload(p)) {
        const path = p.image_path!;
        latestImagePath = path;
        cache.load(path).then(
          (url) => {
            if (alive && latestImagePath === path) showImage(url, p.transition);
          },
          (error) => {
            console.error("[projection] Erro ao carregar imagem:", error);
            reportError("projection.galleryImage", error);
          },
        );
      } else {
        latestImagePath = null;
      }
      if (p.item_type === "clock") {
        const bg = p.clock_background || null;
        latestClockBackground = bg;
        if (!bg) setDrawing((d) => ({ ...d, clockBackgroundUrl: null }));
        else
          cache.load(bg).then(
            (url) => {
              if (alive && latestClockBackground === bg) setDrawing((d) => ({ ...d, clockBackgroundUrl: url }));
            },
            (error) => {
              console.error("[projection] Erro ao carregar fundo do relógio:", error);
              reportError("projection.clockBackground", error);
              if (alive && latestClockBackground === bg) setDrawing((d) => ({ ...d, clockBackgroundUrl: null }));
            },
          );
      }
    };

    // Payloads are drawn in the order they arrive; each waits (briefly) for its
    // picture so the screen never flashes an undecoded background. A payload that
    // fails is reported and skipped: a rejected chain would never draw again.
    const accept = (p: ProjectionPayload): Promise<void> => {
      const ready = prepare(p);
      chain = chain
        .then(() => ready)
        .then(() => commit(p))
        .catch((error) => {
          console.error("[projection] Erro ao desenhar slide:", error);
          reportError("projection.commit", error);
        });
      return chain;
    };

    const unlisten = listen("update_projection", (p) => {
      received++;
      accept(p);
    });

    // A stop ends what was on screen, and nothing of it may come back with
    // the next projection: not its picture under the next one's fade, not its
    // slide or picture while the next picture is slow or fails to load. The
    // page draws black and starts the next projection from nothing. Queued
    // behind the payloads that came before the stop, like every commit.
    const forget = () => {
      latestImagePath = null;
      latestClockBackground = null;
      clearTimeout(fadeTimer.current);
      cache.shownUrl = null;
      flushSync(() => setDrawing({ ...NOTHING_DRAWN, blank: true }));
    };

    // Before its window is hidden by a stop: a hidden window shows its last
    // frame again for a moment when it is next shown, so that frame is blank,
    // never the slide of the projection that ended.
    const unlistenClear = listen("projection-clear", ({ token }) => {
      chain = chain.then(() => {
        if (!alive) return;
        forget();
        // The second frame callback runs once the blank frame has been drawn.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            emit("projection-cleared", { token }).catch((error) => console.error("[projection] Falha ao avisar limpeza:", error));
          }),
        );
      });
    });

    // A stop that hid the window without a clear (a window not shown, or a
    // page not ready yet) ends what was on screen all the same.
    const unlistenClosed = listen("projection-closed", () => {
      chain = chain.then(() => {
        if (alive) forget();
      });
    });

    for (const bg of BUILTIN_BACKGROUNDS) void decodeImage(bg);

    commands
      .get_current_slide()
      .then(
        (p) => {
          // A slide pushed meanwhile is newer than the stored one.
          if (p && received === 0) return accept(p);
        },
        (error) => {
          console.error("[projection] Erro ao buscar slide atual:", error);
          reportError("projection.initialSlide", error);
        },
      )
      .then(() => {
        if (!alive) return;
        let sent = false;
        const ready = () => {
          if (sent || !alive) return;
          sent = true;
          emit("projection-ready", {}).catch((error) => console.error("[projection] Falha ao avisar pronto:", error));
        };
        requestAnimationFrame(() => requestAnimationFrame(ready));
        setTimeout(ready, 200);
      });

    const onKey = (event: KeyboardEvent) => {
      if (!FORWARDED_KEYS.has(event.key)) return;
      event.preventDefault();
      emit("projection-key-press", { key: event.key }).catch((error) => reportError("projection.keyEmit", error));
    };
    window.addEventListener("keydown", onKey);

    return () => {
      alive = false;
      clearTimeout(fadeTimer.current);
      unlisten();
      unlistenClear();
      unlistenClosed();
      window.removeEventListener("keydown", onKey);
      cache.clear();
    };
  }, [cache]);

  // A new gallery image is shown by the element that decoded it (see
  // KeptBackground): any other element of its blob URL loads it anew, and drawn
  // before that it left the screen black for a frame or more before a fade. It
  // stays transparent over the image before it until that element has it
  // decoded, which is at once when it was prepared in time: then the cut or the
  // fade starts in the very frame that brings the new layer.
  useLayoutEffect(() => {
    const url = drawing.imageUrl;
    if (!url || drawing.imageReady) return;
    let current = true;
    const reveal = () => {
      if (!current) return;
      setDrawing((d) => {
        if (d.imageUrl !== url || d.imageReady) return d;
        clearTimeout(fadeTimer.current);
        if (d.fade) {
          fadeTimer.current = setTimeout(() => setDrawing((x) => ({ ...x, previousImageUrl: null })), FADE_MS);
          return { ...d, imageReady: true };
        }
        return { ...d, imageReady: true, previousImageUrl: null };
      });
    };
    if (isDecoded(url)) reveal();
    else void withinWait(decodeImage(url)).then(reveal);
    return () => {
      current = false;
    };
  }, [drawing.imageUrl, drawing.imageReady]);

  const { payload } = drawing;
  if (drawing.blank) return <div className="fixed inset-0 bg-black" data-projection="blank" />;
  if (payload.item_type === "clock") return <ClockScreen payload={payload} backgroundUrl={drawing.clockBackgroundUrl} />;
  // An image that is not loaded yet keeps what was on screen before it.
  const slide = isImagePayload(payload) ? drawing.fallback : payload;
  if (isImagePayload(payload) && drawing.imageUrl) {
    const layers = [drawing.previousImageUrl, drawing.imageUrl].filter((url): url is string => url !== null);
    return (
      <div className="fixed inset-0 bg-black" data-projection="image">
        {!drawing.imageReady && !drawing.previousImageUrl && <SlideScreen payload={slide} drawing={drawing} />}
        {layers.map((url) => {
          const isNew = url === drawing.imageUrl;
          return (
            <div
              key={url}
              role={isNew ? "img" : undefined}
              aria-label={isNew ? "Projeção" : undefined}
              className={`absolute inset-0 ${isNew && drawing.imageReady && drawing.fade ? "projection-fade-in" : ""}`}
              style={{ opacity: isNew && !drawing.imageReady ? 0 : undefined }}
            >
              <KeptBackground url={url} />
            </div>
          );
        })}
      </div>
    );
  }
  return <SlideScreen payload={slide} drawing={drawing} />;
}

function SlideScreen({ payload, drawing }: { payload: ProjectionPayload; drawing: Drawing }) {
  if (payload.item_type === "clock") return <ClockScreen payload={payload} backgroundUrl={drawing.clockBackgroundUrl} />;
  return (
    <SlideCanvas
      data={payload}
      backgroundUrl={backgroundUrlOf(payload.background)}
      renderBackground={renderKeptBackground}
      className="h-screen w-screen"
    />
  );
}

export const CLOCK_POSITIONS: Record<string, CSSProperties> = {
  center: { alignItems: "center", justifyContent: "center" },
  top: { alignItems: "flex-start", justifyContent: "center", paddingTop: "8%" },
  bottom: { alignItems: "flex-end", justifyContent: "center", paddingBottom: "8%" },
  "top-left": { alignItems: "flex-start", justifyContent: "flex-start", paddingTop: "8%", paddingLeft: "5%" },
  "top-right": { alignItems: "flex-start", justifyContent: "flex-end", paddingTop: "8%", paddingRight: "5%" },
  "bottom-left": { alignItems: "flex-end", justifyContent: "flex-start", paddingBottom: "8%", paddingLeft: "5%" },
  "bottom-right": { alignItems: "flex-end", justifyContent: "flex-end", paddingBottom: "8%", paddingRight: "5%" },
};

function ClockScreen({ payload, backgroundUrl }: { payload: ProjectionPayload; backgroundUrl: string | null }) {
  const position = CLOCK_POSITIONS[payload.clock_position ?? ""] ?? CLOCK_POSITIONS.center;
  const size = payload.lyrics_size && payload.lyrics_size > 0 ? payload.lyrics_size : 120;
  return (
    <div
      data-projection="clock"
      className="fixed inset-0 flex"
      style={{ backgroundColor: payload.clock_bg_color || "#000000", boxSizing: "border-box", ...position }}
    >
      {backgroundUrl && (
        <>
          <img src={backgroundUrl} alt="" decoding="sync" className="absolute inset-0 h-full w-full" style={{ objectFit: "fill" }} />
          <div className="absolute inset-0" style={{ background: "rgba(0,0,0,0.3)" }} />
        </>
      )}
      <span
        data-clock-text=""
        className={`relative ${payload.is_finished ? "clock-pulse" : ""}`}
        style={{
          color: payload.lyrics_color || "#ffffff",
          fontFamily: fontFamilyCss(payload.lyrics_font),
          fontSize: `${size}px`,
          fontWeight: cssFontWeight(payload.lyrics_weight) ?? "bold",
          fontVariantNumeric: "tabular-nums",
          textShadow: "0 4px 20px rgba(0,0,0,0.5)",
          lineHeight: 1,
        }}
      >
        {payload.content}
      </span>
    </div>
  );
}
