import type { CSSProperties, ReactNode } from "react";
import { SlideCanvas, type ProjectionPayload } from "../slides";
import { backgroundUrlOf, type Size } from "../projection";
import { usePreviewBackground } from "./previewBackground";
import { usePreviewScale } from "./usePreviewScale";

export type PreviewBorder = "plain" | "live" | "frozen";

const BORDER: Record<PreviewBorder, string> = {
  plain: "ring-1 ring-[hsl(var(--border))]",
  live: "ring-2 ring-[hsl(var(--primary))]",
  frozen: "ring-2 ring-[hsl(var(--info))]",
};

export interface PreviewFrameProps {
  aspectRatio: string;
  /** The frame's size; until the column is measured, full width at the monitor's aspect ratio. */
  frame: Size | null;
  monitorWidth: number;
  monitorHeight: number;
  border: PreviewBorder;
  /** The frame's own colour, seen only where the drawing leaves it. */
  background?: string;
  children: ReactNode;
  /** Drawn over the frame at the preview's own size, not scaled with the drawing. */
  overlay?: ReactNode;
  testId?: string;
}

/** A monitor-shaped frame that draws its content at the monitor's logical size and scales it down to fit. */
export function PreviewFrame({
  aspectRatio,
  frame,
  monitorWidth,
  monitorHeight,
  border,
  background,
  children,
  overlay,
  testId,
}: PreviewFrameProps) {
  const { ref, scale } = usePreviewScale(monitorWidth);
  const size: CSSProperties = frame ? { width: frame.width, height: frame.height } : { width: "100%", aspectRatio };
  return (
    <div
      ref={ref}
      data-testid={testId}
      data-border={border}
      className="relative shrink-0 overflow-hidden rounded-md"
      style={{ ...size, background }}
    >
      <div
        data-preview-drawing=""
        style={{
          position: "absolute",
          left: 0,
          top: 0,
          width: monitorWidth,
          height: monitorHeight,
          transform: `scale(${scale})`,
          transformOrigin: "0 0",
        }}
      >
        {children}
      </div>
      {overlay}
      {/* The border lies over the drawing, so it neither takes room from it nor hides under it. */}
      <div aria-hidden className={`pointer-events-none absolute inset-0 z-20 rounded-md ring-inset ${BORDER[border]}`} />
    </div>
  );
}

/** A slide drawn by the projection's own renderer, inside a preview's drawing box. */
export function PreviewSlide({ payload }: { payload: ProjectionPayload }) {
  const background = usePreviewBackground(backgroundUrlOf(payload.background));
  return <SlideCanvas data={payload} backgroundUrl={background} className="h-full w-full" />;
}
