import type { ReactNode } from "react";

export const PRESET_COLORS = [
  "#FFFFFF",
  "#000000",
  "#FFD700",
  "#F97316",
  "#EF4444",
  "#EC4899",
  "#A855F7",
  "#6366F1",
  "#3B82F6",
  "#06B6D4",
  "#22C55E",
  "#9CA3AF",
] as const;

export interface ColorPickerProps {
  value: string;
  onChange: (color: string) => void;
  id?: string;
  /** Shown beside the swatch. */
  trailing?: ReactNode;
}

/** A colour swatch over the native colour input, and the twelve preset colours. */
export function ColorPicker({ value, onChange, id, trailing }: ColorPickerProps) {
  const lower = value.toLowerCase();
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-3">
        <div
          className="relative h-14 w-14 shrink-0 overflow-hidden rounded-lg border border-[hsl(var(--border))]"
          style={{ width: "3.5rem", height: "3.5rem", backgroundColor: value }}
        >
          <input
            id={id}
            type="color"
            aria-label="Escolher cor personalizada"
            value={/^#[0-9a-f]{6}$/i.test(value) ? lower : "#000000"}
            onChange={(e) => onChange(e.target.value.toLowerCase())}
            className="absolute inset-0 h-full w-full cursor-pointer opacity-0"
          />
        </div>
        {trailing}
      </div>
      <div className="grid grid-cols-6 gap-1.5">
        {PRESET_COLORS.map((color) => (
          <button
            key={color}
            type="button"
            title={color}
            aria-label={`Selecionar cor ${color}`}
            aria-pressed={lower === color.toLowerCase()}
            onClick={() => onChange(color)}
            className="h-6 w-full rounded border border-[hsl(var(--border))] aria-pressed:ring-2 aria-pressed:ring-[hsl(var(--primary))] aria-pressed:ring-offset-1"
            style={{ backgroundColor: color }}
          />
        ))}
      </div>
    </div>
  );
}
