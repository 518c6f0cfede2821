import { Pause, Play, Square } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { SlideCanvas } from "../slides";
import { STOP_CONFIRM_MS, TOAST_TEXTS, hasSomethingOnScreen, type RemoteSnapshot } from "./model";
import { useControlsLocked, useRemote } from "./RemoteProvider";
import { sanitizeSlide } from "./sanitize";
import { ConnectionBanner, PRIMARY, SECONDARY, SlideNav } from "./widgets";

const STAGE_WIDTH = 1920;
const STAGE_HEIGHT = 1080;
const INITIAL_SCALE = 0.2;

/** The box's width ÷ 1920, kept current while the box exists. */
function useStageScale() {
  const ref = useRef<HTMLDivElement | null>(null);
  const [scale, setScale] = useState(INITIAL_SCALE);
  useEffect(() => {
    const box = ref.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const width = entries[entries.length - 1].contentRect.width;
      if (width > 0) setScale(width / STAGE_WIDTH);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);
  return { ref, scale };
}

export interface LivePreviewProps {
  snapshot: RemoteSnapshot | null;
  token: string | null;
  dimmed: boolean;
}

export function LivePreview({ snapshot, token, dimmed }: LivePreviewProps) {
  const { ref, scale } = useStageScale();
  const rawSlide = snapshot?.slide;
  const slide = useMemo(
    () => (rawSlide && typeof rawSlide === "object" ? sanitizeSlide(rawSlide) : null),
    [rawSlide],
  );
  const onScreen = hasSomethingOnScreen(snapshot) && slide !== null;
  const title = snapshot?.item?.title ?? "";
  const frozen = !!snapshot?.isFrozen;
  const label = onScreen ? `Prévia: ${title}${frozen ? " (congelado)" : ""}` : "Prévia: nada na tela";
  const backgroundUrl = slide?.background && token ? `${slide.background}?t=${encodeURIComponent(token)}` : null;

  // The badges sit in a strip above the slide, never on it: a slide's title
  // band can stand at any corner and must show whole.
  return (
    <div role="img" aria-label={label} className={`flex flex-col gap-1 ${dimmed ? "opacity-50" : ""}`}>
      <div className="flex h-5 items-center justify-between">
        <span className="rounded bg-raised px-1.5 py-0.5 text-[10px] font-bold uppercase tracking-wide text-gray-200">
          Prévia
        </span>
        {frozen && (
          <span className="rounded bg-amber-500 px-1.5 py-0.5 text-[10px] font-bold text-black">Congelado</span>
        )}
      </div>
      <div ref={ref} className="relative aspect-video w-full overflow-hidden rounded-xl bg-black">
        {!snapshot ? (
          <div className="remote-pulse absolute inset-0 bg-raised" />
        ) : !onScreen ? (
          <div className="absolute inset-0 flex items-center justify-center text-gray-400">Nada na tela</div>
        ) : (
          <div
            key={`${title}\u0000${snapshot.activeIndex}`}
            className="remote-fade absolute left-0 top-0 origin-top-left"
            data-preview-stage=""
            style={{ width: STAGE_WIDTH, height: STAGE_HEIGHT, transform: `scale(${scale})` }}
          >
            <SlideCanvas data={slide!} backgroundUrl={backgroundUrl ?? undefined} className="h-full w-full" />
          </div>
        )}
      </div>
    </div>
  );
}

export function StropheStrip() {
  const { state, send } = useRemote();
  const locked = useControlsLocked();
  const snapshot = state.snapshot;
  const current = useRef<HTMLButtonElement | null>(null);
  const activeIndex = snapshot?.activeIndex ?? -1;
  useEffect(() => {
    // After the frame that shows the new slide: scrolling forces a layout, and
    // the preview must not wait for the strip.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => current.current?.scrollIntoView?.({ inline: "center", block: "nearest", behavior: "smooth" }), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [activeIndex]);
  if (!snapshot || !snapshot.isProjecting || snapshot.slides.length < 2) return null;
  return (
    <div role="group" aria-label="Estrofes" className="remote-no-scrollbar flex gap-2 overflow-x-auto py-1">
      {snapshot.slides.map((_, index) => {
        const active = index === activeIndex;
        return (
          <button
            key={index}
            ref={active ? current : undefined}
            type="button"
            aria-label={`Estrofe ${index + 1}`}
            aria-current={active || undefined}
            disabled={locked}
            onClick={() => void send("goto", { index })}
            className={`h-11 min-w-11 shrink-0 rounded-lg px-3 font-semibold disabled:opacity-40 ${
              active ? "bg-accent text-black" : "bg-raised text-white"
            }`}
          >
            {index + 1}
          </button>
        );
      })}
    </div>
  );
}

export function StopButton({ disabled }: { disabled: boolean }) {
  const { state, send, notify } = useRemote();
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const frozen = !!state.snapshot?.isFrozen;

  const disarm = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setArmed(false);
  };
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const onTap = () => {
    if (frozen) {
      disarm();
      notify(TOAST_TEXTS.unfreezeToClear);
    } else if (!armed) {
      setArmed(true);
      timer.current = setTimeout(() => {
        timer.current = null;
        setArmed(false);
      }, STOP_CONFIRM_MS);
    } else {
      disarm();
      void send("clear");
    }
  };

  return (
    <button
      type="button"
      disabled={disabled}
      aria-disabled={frozen || undefined}
      onClick={onTap}
      className={`flex h-14 flex-1 items-center justify-center gap-2 rounded-xl font-semibold disabled:opacity-40 ${
        armed ? "bg-red-600 text-white" : SECONDARY
      }`}
    >
      {armed ? (
        "Toque de novo para parar"
      ) : (
        <>
          <Square size={20} aria-hidden="true" />
          Parar
        </>
      )}
    </button>
  );
}

export function LiveTab({ onChoose }: { onChoose: () => void }) {
  const { conn, state, send } = useRemote();
  const locked = useControlsLocked();
  const snapshot = state.snapshot;
  const nothingOnScreen = !hasSomethingOnScreen(snapshot);
  const frozen = !!snapshot?.isFrozen;
  const off = locked || nothingOnScreen;

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-3 pb-3 landscape:flex-row">
      <div className="flex flex-col gap-2 landscape:w-[58%]">
        <ConnectionBanner />
        <LivePreview snapshot={snapshot} token={conn.token} dimmed={state.phase === "reconnecting"} />
        <StropheStrip />
      </div>
      <div className="flex flex-1 flex-col gap-3 landscape:justify-center">
        {snapshot && nothingOnScreen ? (
          <button
            type="button"
            onClick={onChoose}
            className={`h-[72px] rounded-xl text-lg font-semibold landscape:h-14 ${PRIMARY}`}
          >
            Escolher louvor
          </button>
        ) : (
          <SlideNav size="primary" />
        )}
        <div className="flex gap-2">
          <button
            type="button"
            disabled={off}
            onClick={() => void send(frozen ? "unfreeze" : "freeze")}
            className={`flex h-14 flex-1 items-center justify-center gap-2 rounded-xl font-semibold ${
              frozen ? PRIMARY : SECONDARY
            }`}
          >
            {frozen ? <Play size={20} aria-hidden="true" /> : <Pause size={20} aria-hidden="true" />}
            {frozen ? "Descongelar" : "Congelar"}
          </button>
          <StopButton disabled={off} />
        </div>
      </div>
    </div>
  );
}
