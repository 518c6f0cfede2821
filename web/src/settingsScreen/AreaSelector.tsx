// The full-window editor of one layout area: draw, move or resize the
// rectangle on the background, or type its four values, then confirm.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useFocusTrap } from "../ui";
import type { AreaRect } from "../slides";
import { areaBox } from "./model";
import {
  FULL_AREA,
  confirmedArea,
  cursorOf,
  dragPreview,
  dragResult,
  hitTest,
  pointOf,
  toleranceOf,
  typedFieldValue,
  type Drag,
  type DragMode,
  type Point,
} from "./areaModel";
import { NumberField } from "./NumberField";
import { StretchedImage } from "./StretchedImage";

export interface AreaSelectorProps {
  backgroundSrc: string;
  initialArea?: AreaRect | null;
  onSelect: (area: AreaRect) => void;
  onCancel: () => void;
}

const FIELDS: ReadonlyArray<{ key: keyof AreaRect; label: string }> = [
  { key: "top", label: "Topo %" },
  { key: "left", label: "Esquerda %" },
  { key: "width", label: "Largura %" },
  { key: "height", label: "Altura %" },
];

const TICKS = Array.from({ length: 11 }, (_, i) => i * 10);

export function AreaSelector({ backgroundSrc, initialArea, onSelect, onCancel }: AreaSelectorProps) {
  const [area, setArea] = useState<AreaRect>(initialArea ?? FULL_AREA);
  const [changed, setChanged] = useState(false);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [hover, setHover] = useState<DragMode | null>(null);
  const layer = useRef<HTMLDivElement | null>(null);
  const surface = useRef<HTMLDivElement | null>(null);
  useFocusTrap(layer, onCancel, { initialFocusRef: layer });

  const reference = changed ? area : initialArea ?? null;

  const measure = (event: ReactPointerEvent): { point: Point; mode: DragMode | null } => {
    const box = surface.current!.getBoundingClientRect();
    const point = pointOf(event.clientX, event.clientY, box);
    const mode = reference ? hitTest(point, reference, toleranceOf(box.width, box.height)) : null;
    return { point, mode };
  };

  const onPointerDown = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const { point, mode } = measure(event);
    setDrag({ mode: mode ?? "draw", start: point, current: point, origin: mode ? reference : null });
  };

  const onPointerMove = (event: ReactPointerEvent) => {
    const { point, mode } = measure(event);
    if (drag) setDrag({ ...drag, current: point });
    else setHover(mode);
  };

  const onPointerUp = (event: ReactPointerEvent) => {
    if (!drag) return;
    const { point } = measure(event);
    const result = dragResult({ ...drag, current: point });
    setDrag(null);
    if (!result) return;
    setArea(result);
    setChanged(true);
  };

  const typeField = (key: keyof AreaRect, text: string) => {
    const value = typedFieldValue(text);
    if (value === null) return null;
    setArea((a) => ({ ...a, [key]: value }));
    setChanged(true);
    return value;
  };

  const selection = drag ? dragPreview(drag) : changed ? area : null;
  const cursor = cursorOf(drag?.mode ?? hover, drag !== null);

  return (
    <div
      ref={layer}
      role="dialog"
      aria-modal="true"
      aria-label="Seletor de área de projeção"
      tabIndex={-1}
      className="fixed inset-0 bg-black outline-none"
      style={{ zIndex: 2147483000 }}
    >
      <div
        ref={surface}
        data-area-surface=""
        className="absolute overflow-hidden select-none"
        style={{ inset: "1rem", cursor, touchAction: "none" }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerLeave={() => setHover(null)}
      >
        {backgroundSrc && (
          <StretchedImage src={backgroundSrc} alt="Fundo da projeção" className="pointer-events-none" />
        )}
        <div className="pointer-events-none absolute inset-0 bg-black/30" />
        <Rulers />
        {initialArea && !drag && (
          <div
            data-area-current=""
            className="pointer-events-none border-2 border-dashed border-white/70"
            style={areaBox(initialArea)}
          >
            <span className="absolute top-1 left-1 rounded bg-black/60 px-1 text-xs text-white">Atual</span>
          </div>
        )}
        {selection && (
          <div
            data-area-selection=""
            className="pointer-events-none border-2 border-dashed border-[hsl(var(--primary))] bg-[hsl(var(--primary)/0.15)]"
            style={areaBox(selection)}
          />
        )}
        <div
          className="absolute top-10 right-4 flex w-56 flex-col gap-2 rounded-lg border border-white/20 bg-black/80 p-3 text-white"
          style={{ cursor: "default" }}
          onPointerDown={(e) => e.stopPropagation()}
          onPointerUp={(e) => e.stopPropagation()}
          onPointerMove={(e) => e.stopPropagation()}
        >
          {FIELDS.map(({ key, label }) => (
            <label key={key} className="flex items-center justify-between gap-2 text-xs">
              <span>{label}</span>
              <NumberField
                aria-label={label}
                value={area[key]}
                min={0}
                max={100}
                step={0.01}
                onText={(text) => typeField(key, text)}
                className="w-24 rounded border border-white/30 bg-transparent px-2 py-1 text-right text-sm"
              />
            </label>
          ))}
          <button
            type="button"
            className="mt-1 rounded-md bg-[hsl(var(--primary))] px-3 py-1.5 text-sm font-semibold text-[hsl(var(--primary-foreground))]"
            onClick={() => onSelect(confirmedArea(area))}
          >
            Confirmar
          </button>
        </div>
        <p className="pointer-events-none absolute bottom-4 left-1/2 -translate-x-1/2 rounded bg-black/70 px-3 py-1.5 text-sm text-white">
          Selecione a área arrastando na tela e clique em Confirmar • ESC para cancelar
        </p>
      </div>
    </div>
  );
}

/** The 0…100 % scales along the top and left edges; they never catch the pointer. */
function Rulers() {
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0 text-[10px] text-white/80">
      <div className="absolute top-0 left-0 h-6 w-full bg-black/40">
        {TICKS.map((t) => (
          <span
            key={t}
            className={`absolute top-0 h-full px-0.5 ${t === 100 ? "border-r" : "border-l"} border-white/50`}
            style={{ left: `${t}%`, transform: t === 100 ? "translateX(-100%)" : undefined }}
          >
            {t}
          </span>
        ))}
      </div>
      <div className="absolute top-0 left-0 h-full w-6 bg-black/40">
        {TICKS.map((t) => (
          <span
            key={t}
            className={`absolute left-0 w-full pl-0.5 ${t === 100 ? "border-b" : "border-t"} border-white/50`}
            style={{ top: `${t}%`, transform: t === 100 ? "translateY(-100%)" : undefined }}
          >
            {t}
          </span>
        ))}
      </div>
    </div>
  );
}
