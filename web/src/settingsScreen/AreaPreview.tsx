import type { AreaRect } from "../slides";
import { areaBox } from "./model";
import { StretchedImage } from "./StretchedImage";

export interface AreaPreviewProps {
  backgroundSrc: string;
  area: AreaRect;
  label: string;
  /** A style aspect-ratio text such as "16 / 9". */
  aspectRatio?: string;
}

/** A small picture of one area over its background. */
export function AreaPreview({ backgroundSrc, area, label, aspectRatio }: AreaPreviewProps) {
  return (
    <div
      data-area-preview={label}
      className="relative w-full overflow-hidden rounded-md bg-black"
      style={{ aspectRatio: aspectRatio || "16 / 9" }}
    >
      {backgroundSrc && (
        <StretchedImage src={backgroundSrc} alt={`Pré-visualização: ${label}`} />
      )}
      <div className="absolute inset-0 bg-black/30" />
      <div className="border-2 border-dashed border-[hsl(var(--primary))] bg-[hsl(var(--primary)/0.15)]" style={areaBox(area)}>
        <span className="absolute top-0.5 left-1 text-[10px] font-semibold text-white drop-shadow">{label}</span>
      </div>
    </div>
  );
}
