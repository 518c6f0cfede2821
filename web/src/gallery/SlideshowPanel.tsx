// The slideshow controls of one tag under the gallery's preview: start, pause
// and steps, durations and transition, and the order strip.
import { useEffect, useState } from "react";
import { ChevronLeft, ChevronRight, Pause, Play } from "lucide-react";
import { useBridgeEvent, type ImageInfo } from "../bridge";
import { useProjectionStore } from "../projection";
import { Button, Select } from "../ui";
import { GalleryImage } from "./GalleryImage";
import { useGalleryStore } from "./galleryStore";
import { SLIDESHOW_INTERVALS, type SlideTransition } from "./slideshowModel";
import { useSlideshowStore } from "./slideshowStore";

export interface SlideshowPanelProps {
  tagId: number;
  tagName: string;
  /** The tag's images in slideshow order. */
  images: ImageInfo[];
  focused: string | null;
  onStart: () => void;
}

const slideshow = () => useSlideshowStore.getState();
const STEP_KEYS: Record<string, 1 | -1> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
const INTERVAL_OPTIONS = SLIDESHOW_INTERVALS.map((s) => ({ value: String(s), label: `${s} s` }));

/** Keys typed into a field or a widget with keys of its own are not the slideshow's. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest("input, textarea, select, [role=combobox], [role=listbox], [role=dialog]") !== null;
}

function step(direction: 1 | -1): void {
  void (direction === 1 ? slideshow().next() : slideshow().prev());
}

export function SlideshowPanel({ tagId, tagName, images, focused, onStart }: SlideshowPanelProps) {
  const active = useSlideshowStore((s) => s.active);
  const config = useSlideshowStore((s) => s.configs[tagId]) ?? slideshow().getConfig(tagId);
  const isFrozen = useProjectionStore((s) => s.isFrozen);
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const [dragged, setDragged] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const runsHere = active?.tagId === tagId;
  const current = runsHere ? active.filename : focused;

  useEffect(() => {
    if (!runsHere) return;
    const onKey = (e: KeyboardEvent) => {
      const direction = STEP_KEYS[e.key];
      if (!direction || e.defaultPrevented || e.altKey || e.metaKey || e.ctrlKey || isTypingTarget(e.target)) return;
      e.preventDefault();
      step(direction);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [runsHere]);

  useBridgeEvent("projection-key-press", ({ key }) => {
    const direction = STEP_KEYS[key];
    if (direction && slideshow().active?.tagId === tagId) step(direction);
  });

  const position = runsHere ? images.findIndex((i) => i.filename === active.filename) + 1 : 0;
  const ownDuration = focused ? config.durations[focused] : undefined;

  return (
    <section
      aria-label={`Apresentação da tag ${tagName}`}
      className="flex flex-col gap-3 rounded border border-[hsl(var(--border))] p-3 text-sm"
      data-testid="slideshow-panel"
    >
      <div className="flex flex-wrap items-center gap-2">
        {runsHere ? (
          <>
            <Button aria-label="Slide anterior" disabled={isFrozen} onClick={() => step(-1)}>
              <ChevronLeft size={16} aria-hidden />
            </Button>
            <Button
              aria-label={active.paused ? "Retomar" : "Pausar"}
              title={active.paused ? "Retomar" : "Pausar neste slide"}
              onClick={() => slideshow().togglePause()}
            >
              {active.paused ? <Play size={16} aria-hidden /> : <Pause size={16} aria-hidden />}
            </Button>
            <Button aria-label="Próximo slide" disabled={isFrozen} onClick={() => step(1)}>
              <ChevronRight size={16} aria-hidden />
            </Button>
            <span data-testid="slideshow-status">
              {position}/{images.length}
              {active.paused ? " · Pausado" : ""}
              {isFrozen ? " · Congelado" : ""}
            </span>
          </>
        ) : (
          <Button
            variant="primary"
            disabled={images.length === 0 || isFrozen}
            title={isProjecting ? "A apresentação substitui o que está no telão" : undefined}
            onClick={onStart}
          >
            <Play size={16} aria-hidden /> Iniciar apresentação
          </Button>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <label className="flex items-center gap-1">
          Duração
          <Select
            aria-label="Duração padrão de cada slide"
            value={String(config.intervalSec)}
            options={withValue(INTERVAL_OPTIONS, config.intervalSec)}
            onChange={(v) => slideshow().setIntervalSec(tagId, Number(v))}
          />
        </label>
        {focused && (
          <label className="flex items-center gap-1">
            Este slide
            <Select
              aria-label="Duração deste slide"
              value={ownDuration === undefined ? "" : String(ownDuration)}
              options={[{ value: "", label: "Padrão" }, ...withValue(INTERVAL_OPTIONS, ownDuration)]}
              onChange={(v) => slideshow().setImageDuration(tagId, focused, v === "" ? null : Number(v))}
            />
          </label>
        )}
        <label className="flex items-center gap-1">
          Transição
          <Select
            aria-label="Transição entre slides"
            value={config.transition}
            options={[
              { value: "fade", label: "Fade" },
              { value: "cut", label: "Corte seco" },
            ]}
            onChange={(v) => slideshow().setTransition(tagId, v as SlideTransition)}
          />
        </label>
      </div>
      <ol aria-label="Ordem da apresentação" className="flex gap-2 overflow-x-auto pb-1">
        {images.map((image, i) => {
          const isCurrent = image.filename === current;
          const duration = config.durations[image.filename];
          const opacity = isCurrent ? 1 : dragged === image.filename ? 0.3 : runsHere ? 0.35 : 0.8;
          return (
            <li
              key={image.filename}
              draggable
              onDragStart={(e) => {
                e.dataTransfer.effectAllowed = "move";
                e.dataTransfer.setData("text/plain", image.filename);
                setDragged(image.filename);
              }}
              onDragEnd={() => {
                setDragged(null);
                setOver(null);
              }}
              onDragOver={(e) => {
                e.preventDefault();
                e.dataTransfer.dropEffect = "move";
                setOver(image.filename);
              }}
              onDragLeave={() => setOver((o) => (o === image.filename ? null : o))}
              onDrop={(e) => {
                e.preventDefault();
                const name = e.dataTransfer.getData("text/plain") || dragged;
                setDragged(null);
                setOver(null);
                if (name) slideshow().moveImage(tagId, name, i);
              }}
              className={`group relative w-28 shrink-0 transition-transform ${over === image.filename && dragged !== image.filename ? "-translate-y-1" : ""}`}
              style={{ opacity }}
            >
              <button
                type="button"
                aria-label={`${i + 1}. ${image.filename}${runsHere ? ", projetar agora" : ""}`}
                onClick={() => {
                  useGalleryStore.getState().setSelectedImage(image);
                  if (runsHere && !useProjectionStore.getState().isFrozen) void slideshow().jumpTo(image.filename);
                }}
                className={`block aspect-video w-full overflow-hidden rounded border-2 ${
                  isCurrent ? "border-[hsl(var(--primary))]" : "border-transparent"
                }`}
              >
                <GalleryImage path={image.path} alt={image.filename} className="h-full w-full object-cover" thumbnail />
              </button>
              <span className="pointer-events-none absolute top-1 left-1 rounded bg-black/60 px-1 text-[10px] text-white">
                {i + 1}
              </span>
              {duration !== undefined && (
                <span className="pointer-events-none absolute right-1 bottom-1 rounded bg-black/60 px-1 text-[10px] text-white">
                  {duration} s
                </span>
              )}
              <div className="absolute inset-x-0 top-1/2 flex -translate-y-1/2 justify-between px-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                <button
                  type="button"
                  aria-label={`Mover ${image.filename} para a esquerda`}
                  disabled={i === 0}
                  onClick={() => slideshow().moveImage(tagId, image.filename, i - 1)}
                  className="rounded bg-black/60 p-0.5 text-white disabled:opacity-30"
                >
                  <ChevronLeft size={12} aria-hidden />
                </button>
                <button
                  type="button"
                  aria-label={`Mover ${image.filename} para a direita`}
                  disabled={i === images.length - 1}
                  onClick={() => slideshow().moveImage(tagId, image.filename, i + 1)}
                  className="rounded bg-black/60 p-0.5 text-white disabled:opacity-30"
                >
                  <ChevronRight size={12} aria-hidden />
                </button>
              </div>
            </li>
          );
        })}
      </ol>
    </section>
  );
}

/** The offered choices, plus a stored value outside them so the select shows what runs. */
function withValue(options: { value: string; label: string }[], value: number | undefined) {
  if (value === undefined || options.some((o) => o.value === String(value))) return options;
  return [...options, { value: String(value), label: `${value} s` }];
}
