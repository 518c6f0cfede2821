import { useEffect } from "react";
import { useSettingsStore } from "../settings";
import {
  isBibleItem,
  isSubtitleLook,
  mainPreviewDrawing,
  type Size,
  type SlideItem,
  useSlideSettings,
  useSubtitleFontSize,
} from "../projection";
import { PreviewFrame, PreviewSlide } from "./PreviewFrame";
import { useActiveAreas } from "./useActiveAreas";

const NO_SLIDES: string[] = [];

export interface MainPreviewProps {
  selectedSong: SlideItem;
  activeSlideIndex: number;
  slides: string[];
  isProjecting: boolean;
  isFrozen: boolean;
  aspectRatio: string;
  frame: Size | null;
  monitorWidth: number;
  monitorHeight: number;
  /** The second preview: never highlighted, never publishes the subtitle size. */
  secondary?: boolean;
  testId?: string;
}

/**
 * Slide `activeSlideIndex` of the item, redrawn from the stores exactly as the
 * projection draws it. The primary preview also measures the one subtitle size
 * that fits every slide and publishes it for the payloads.
 */
export function MainPreview({
  selectedSong: item,
  activeSlideIndex: index,
  slides,
  isProjecting,
  isFrozen,
  aspectRatio,
  frame,
  monitorWidth,
  monitorHeight,
  secondary = false,
  testId,
}: MainPreviewProps) {
  const settings = useSlideSettings();
  const setSubtitleFontSize = useSettingsStore((s) => s.setSubtitleFontSize);
  const bible = isBibleItem(item);
  const subtitle = isSubtitleLook(settings.projectionMode, bible);
  const hasTitle = index >= 0 && index < slides.length && !subtitle && (bible || index === 0);
  const { activeContentArea } = useActiveAreas(bible, hasTitle);

  const measuring = subtitle && !secondary;
  const measured = useSubtitleFontSize(
    measuring ? slides : NO_SLIDES,
    (monitorWidth * activeContentArea.width) / 100,
    (monitorHeight * activeContentArea.height) / 100,
    settings.songLyricsFont,
    settings.songLyricsWeight,
  );
  useEffect(() => {
    if (measuring) setSubtitleFontSize(measured);
  }, [measuring, measured, setSubtitleFontSize]);

  const drawing = mainPreviewDrawing(item, slides, index, settings, measuring ? measured : settings.subtitleFontSize);
  return (
    <PreviewFrame
      aspectRatio={aspectRatio}
      frame={frame}
      monitorWidth={monitorWidth}
      monitorHeight={monitorHeight}
      border={!secondary && (isProjecting || isFrozen) ? "live" : "plain"}
      background={drawing.subtitle ? "#00ff00" : "#000"}
      testId={testId}
      overlay={
        drawing.blank && (
          // A cue for the operator, at the preview's own size: shrunk with the
          // drawing it would be a few pixels high.
          <div className="pointer-events-none absolute inset-0 z-10 flex items-center justify-center text-[40px] text-white/30">
            Tela Preta
          </div>
        )
      }
    >
      <PreviewSlide payload={drawing.payload} />
    </PreviewFrame>
  );
}
