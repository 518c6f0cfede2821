// The rows of the control columns: colour, typography, background and area.
import { useId, useState, type ReactNode } from "react";
import { ImagePlus, Trash2 } from "lucide-react";
import { Select, Button } from "../ui";
import type { AreaRect } from "../slides";
import { AreaPreview } from "./AreaPreview";
import { ColorPicker } from "./ColorPicker";
import { FontPicker } from "./FontPicker";
import type { FontOption } from "./fontOptions";
import { FONT_WEIGHTS, sizeFromText } from "./model";
import { NumberField } from "./NumberField";
import type { PickOutcome } from "./controller";

const WEIGHT_OPTIONS = FONT_WEIGHTS.map((w) => ({ value: w, label: w }));
const fieldLabel = "text-xs font-semibold uppercase tracking-wide text-muted-foreground";

export function ColumnHeading({ title, caption }: { title: string; caption: string }) {
  return (
    <header>
      <h2 className="text-lg font-bold">{title}</h2>
      <p className="text-xs text-muted-foreground">{caption}</p>
    </header>
  );
}

export function ColorRow({ label, value, onChange }: { label: string; value: string; onChange: (color: string) => void }) {
  const id = useId();
  const labelId = `${id}-label`;
  return (
    <div role="group" aria-labelledby={labelId} className="flex flex-col gap-2">
      <span id={labelId} className={fieldLabel}>
        {label}
      </span>
      <ColorPicker
        id={id}
        value={value}
        onChange={onChange}
        trailing={<span className="font-mono text-sm font-semibold">{value.toUpperCase()}</span>}
      />
    </div>
  );
}

export interface TypographyProps {
  heading: string;
  font: string;
  onFont: (font: string) => void;
  fontOptions: FontOption[];
  size: number;
  onSize: (size: number) => void;
  sizeName: string;
  weight?: { value: string; onChange: (weight: string) => void; name: string };
}

/** A font, a size and (except for the clock) a weight, under their heading. */
export function Typography({ heading, font, onFont, fontOptions, size, onSize, sizeName, weight }: TypographyProps) {
  const id = useId();
  return (
    <section aria-labelledby={`${id}-heading`} className="flex flex-col gap-3 rounded-lg border border-border p-3">
      <h3 id={`${id}-heading`} className="text-sm font-semibold">
        {heading}
      </h3>
      <div className="flex flex-col gap-1">
        <label htmlFor={`${id}-font`} className={fieldLabel}>
          Família da Fonte
        </label>
        <FontPicker
          id={`${id}-font`}
          value={font}
          onChange={onFont}
          options={fontOptions}
          placeholder="Família da Fonte"
          searchPlaceholder="Buscar fonte..."
        />
      </div>
      <div className="grid grid-cols-2 gap-2">
        <div className="flex flex-col gap-1">
          <label htmlFor={`${id}-size`} className={fieldLabel}>
            Tamanho (PX)
          </label>
          <NumberField
            id={`${id}-size`}
            aria-label={sizeName}
            value={size}
            onText={(text) => {
              const value = sizeFromText(text);
              if (value !== null) onSize(value);
              return value;
            }}
            className="rounded-md border border-border bg-transparent px-2 py-1.5 text-sm"
          />
        </div>
        {weight && (
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-weight`} className={fieldLabel}>
              Peso Visual
            </label>
            <Select
              id={`${id}-weight`}
              aria-label={weight.name}
              value={weight.value}
              options={WEIGHT_OPTIONS}
              onChange={weight.onChange}
              className="py-1.5 text-sm"
            />
          </div>
        )}
      </div>
    </section>
  );
}

export interface BackgroundButtonProps {
  imageUrl: string | null;
  /** The button's tooltip and, without `name`, its accessible name. */
  title?: string;
  name?: string;
  pick: () => Promise<PickOutcome>;
  /** The clock's remove button, shown only while a picture is set. */
  remove?: () => Promise<PickOutcome>;
}

/** The current picture as a button that picks a new one; a failed pick keeps the old one and says why. */
export function BackgroundButton({ imageUrl, title, name, pick, remove }: BackgroundButtonProps) {
  const [error, setError] = useState<string | null>(null);
  const run = async (action: () => Promise<PickOutcome>) => {
    const outcome = await action();
    if (outcome.kind === "failed") setError(outcome.message);
    else if (outcome.kind === "saved") setError(null);
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="relative">
        <button
          type="button"
          title={title}
          aria-label={name}
          onClick={() => void run(pick)}
          className="group relative flex aspect-video w-full items-center justify-center overflow-hidden rounded-lg border border-border bg-black"
        >
          {imageUrl && <img src={imageUrl} alt="" draggable={false} decoding="async" className="absolute inset-0 h-full w-full object-cover" />}
          <span className="relative flex items-center gap-2 rounded-md bg-black/60 px-3 py-1.5 text-xs font-semibold text-white opacity-80 group-hover:opacity-100">
            <ImagePlus size={16} aria-hidden />
          </span>
        </button>
        {remove && (
          <Button
            variant="destructive"
            title="Remover imagem de fundo"
            aria-label="Remover imagem de fundo"
            onClick={() => void run(remove)}
            className="absolute top-2 right-2 p-1.5"
          >
            <Trash2 size={14} aria-hidden />
          </Button>
        )}
      </div>
      {error !== null && (
        <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 p-2 text-sm">
          {error}
        </p>
      )}
    </div>
  );
}

export interface AreaRowProps {
  heading: string;
  label: string;
  button: string;
  backgroundSrc: string;
  area: AreaRect;
  aspectRatio: string;
  onEdit: () => void;
}

export function AreaRow({ heading, label, button, backgroundSrc, area, aspectRatio, onEdit }: AreaRowProps) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-2">
      <h3 id={id} className="text-sm font-semibold">
        {heading}
      </h3>
      <AreaPreview backgroundSrc={backgroundSrc} area={area} label={label} aspectRatio={aspectRatio} />
      <Button onClick={onEdit}>{button}</Button>
    </section>
  );
}

export function Card({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <section aria-label={label} className="flex flex-col gap-3 rounded-xl border border-border bg-card p-5">
      {children}
    </section>
  );
}
