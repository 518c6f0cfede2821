// The large live preview of the visual section: the projection drawn from the
// current settings at the monitor's logical size, scaled into the free space.
import type { CSSProperties } from "react";
import { CLOCK_POSITIONS, fitFrame, useMeasuredSize } from "../projection";
import { useSettingsStore } from "../settings";
import { DEFAULT_WEIGHTS, cssFontWeight, fontFamilyCss, useAutoFitText, type AreaRect } from "../slides";
import { StretchedImage } from "./StretchedImage";
import {
  PREVIEW_MAX_WIDTH,
  SAMPLE_BIBLE_REFERENCE,
  SAMPLE_CLOCK,
  SAMPLE_LYRICS,
  SAMPLE_VERSE,
  areaBox,
  previewScale,
  sampleTitle,
  type MonitorShape,
  type PreviewTab,
} from "./model";

const DEEP_SHADOW = "0 4px 12px rgba(0,0,0,0.8)";
const LIGHT_SHADOW = "0 2px 8px rgba(0,0,0,0.5)";
const CLOCK_SHADOW = "0 4px 20px rgba(0,0,0,0.5)";

export interface SettingsPreviewProps {
  tab: PreviewTab;
  monitor: MonitorShape;
  /** The URL of the tab's background (title, lyrics and Bible tabs). */
  backgroundUrl: string | null;
  clockBackgroundUrl: string | null;
}

export function SettingsPreview({ tab, monitor, backgroundUrl, clockBackgroundUrl }: SettingsPreviewProps) {
  const [spaceRef, space] = useMeasuredSize();
  const [frameRef, frameSize] = useMeasuredSize();
  const fitted = space ? fitFrame(space.width, space.height, monitor.ratio, PREVIEW_MAX_WIDTH) : null;
  const frameStyle: CSSProperties = fitted
    ? { width: fitted.width, height: fitted.height }
    : { width: "100%", maxWidth: "64rem", aspectRatio: monitor.aspect };
  const scale = previewScale(frameSize?.width ?? 0, monitor.logicalWidth);
  const clockBgColor = useSettingsStore((s) => s.clockBgColor);

  return (
    <div ref={spaceRef} className="flex min-h-0 min-w-0 flex-1 items-start justify-center overflow-hidden">
      <div
        ref={frameRef}
        data-testid="settings-preview"
        data-preview-tab={tab}
        className="relative overflow-hidden bg-black"
        style={{
          ...frameStyle,
          boxSizing: "border-box",
          border: "4px solid hsl(var(--border))",
          backgroundColor: tab === "clock" ? clockBgColor : "#000000",
        }}
      >
        {tab === "clock" ? (
          <ClockSample scale={scale} backgroundUrl={clockBackgroundUrl} />
        ) : (
          <>
            {backgroundUrl && (
              <StretchedImage src={backgroundUrl} />
            )}
            {tab === "title" && <TitleSample scale={scale} frameWidth={frameSize?.width ?? 0} />}
            {tab === "lyrics" && <LyricsSample scale={scale} frameWidth={frameSize?.width ?? 0} area="lyricsArea" tab={tab} />}
            {tab === "bible" && <BibleSample scale={scale} frameWidth={frameSize?.width ?? 0} />}
          </>
        )}
      </div>
    </div>
  );
}

const areaDeps = (a: AreaRect) => [a.top, a.left, a.width, a.height];

/** How a sample text is drawn: its colour, font and weight (the element's default for a weight that is none). */
function sampleText(color: string, font: string, weight: string, fallbackWeight: string, shadow: string): CSSProperties {
  return { color, fontFamily: fontFamilyCss(font), fontWeight: cssFontWeight(weight) ?? fallbackWeight, textShadow: shadow };
}

function TitleSample({ scale, frameWidth }: { scale: number; frameWidth: number }) {
  const color = useSettingsStore((s) => s.songTitleColor);
  const font = useSettingsStore((s) => s.songTitleFont);
  const size = useSettingsStore((s) => s.songTitleSize);
  const weight = useSettingsStore((s) => s.songTitleWeight);
  const area = useSettingsStore((s) => s.titleArea);
  const showNumber = useSettingsStore((s) => s.showSongNumber);
  const { ref } = useAutoFitText(["title", font, weight, ...areaDeps(area), frameWidth, showNumber], size * scale, true, 2);
  return (
    <>
      <div ref={ref} data-preview-text="title" className="flex items-center justify-center overflow-hidden" style={areaBox(area)}>
        <div
          style={{
            width: "100%",
            textAlign: "center",
            lineHeight: 1.2,
            ...sampleText(color, font, weight, DEFAULT_WEIGHTS.title, DEEP_SHADOW),
          }}
        >
          {sampleTitle(showNumber)}
        </div>
      </div>
      <LyricsSample scale={scale} frameWidth={frameWidth} area="contentArea" tab="title" />
    </>
  );
}

function LyricsSample({
  scale,
  frameWidth,
  area: field,
  tab,
}: {
  scale: number;
  frameWidth: number;
  area: "contentArea" | "lyricsArea";
  tab: PreviewTab;
}) {
  const color = useSettingsStore((s) => s.songLyricsColor);
  const font = useSettingsStore((s) => s.songLyricsFont);
  const size = useSettingsStore((s) => s.songLyricsSize);
  const weight = useSettingsStore((s) => s.songLyricsWeight);
  const area = useSettingsStore((s) => s[field]);
  const { ref } = useAutoFitText([tab, font, weight, ...areaDeps(area), frameWidth], size * scale);
  return (
    <div
      ref={ref}
      data-preview-text="lyrics"
      className="flex items-center overflow-hidden"
      style={{ ...areaBox(area), paddingLeft: "2%", paddingRight: "2%", boxSizing: "border-box" }}
    >
      <div
        style={{
          textAlign: "left",
          whiteSpace: "pre-line",
          lineHeight: 1.3,
          ...sampleText(color, font, weight, DEFAULT_WEIGHTS.lyrics, DEEP_SHADOW),
        }}
      >
        {SAMPLE_LYRICS.toUpperCase()}
      </div>
    </div>
  );
}

function BibleSample({ scale, frameWidth }: { scale: number; frameWidth: number }) {
  const titleColor = useSettingsStore((s) => s.bibleTitleColor);
  const titleFont = useSettingsStore((s) => s.bibleTitleFont);
  const titleSize = useSettingsStore((s) => s.bibleTitleSize);
  const titleWeight = useSettingsStore((s) => s.bibleTitleWeight);
  const titleArea = useSettingsStore((s) => s.bibleTitleArea);
  const verseColor = useSettingsStore((s) => s.bibleLyricsColor);
  const verseFont = useSettingsStore((s) => s.bibleLyricsFont);
  const verseSize = useSettingsStore((s) => s.bibleLyricsSize);
  const verseWeight = useSettingsStore((s) => s.bibleLyricsWeight);
  const verseArea = useSettingsStore((s) => s.bibleContentArea);
  const title = useAutoFitText(["bible", titleFont, titleWeight, ...areaDeps(titleArea), frameWidth], titleSize * scale, true, 2);
  const verse = useAutoFitText(["bible", verseFont, verseWeight, ...areaDeps(verseArea), frameWidth], verseSize * scale);
  return (
    <>
      <div
        ref={verse.ref}
        data-preview-text="verse"
        className="flex items-center justify-center overflow-hidden"
        style={{ ...areaBox(verseArea), paddingLeft: "2%", paddingRight: "2%", boxSizing: "border-box" }}
      >
        <div
          className="bible-italic"
          style={{
            textAlign: "center",
            whiteSpace: "pre-line",
            lineHeight: 1.3,
            ...sampleText(verseColor, verseFont, verseWeight, DEFAULT_WEIGHTS.bible, DEEP_SHADOW),
          }}
        >
          {SAMPLE_VERSE}
        </div>
      </div>
      <div ref={title.ref} data-preview-text="reference" className="flex items-center justify-center overflow-hidden" style={areaBox(titleArea)}>
        <div
          style={{
            width: "100%",
            textAlign: "center",
            ...sampleText(titleColor, titleFont, titleWeight, DEFAULT_WEIGHTS.title, LIGHT_SHADOW),
          }}
        >
          {SAMPLE_BIBLE_REFERENCE}
        </div>
      </div>
    </>
  );
}

function ClockSample({ scale, backgroundUrl }: { scale: number; backgroundUrl: string | null }) {
  const color = useSettingsStore((s) => s.clockColor);
  const font = useSettingsStore((s) => s.clockFont);
  const size = useSettingsStore((s) => s.clockSize);
  const position = useSettingsStore((s) => s.clockPosition);
  return (
    <div
      data-preview-text="clock"
      data-clock-position={position}
      className="absolute inset-0 flex"
      style={{ boxSizing: "border-box", ...(CLOCK_POSITIONS[position] ?? CLOCK_POSITIONS.center) }}
    >
      {backgroundUrl && (
        <StretchedImage src={backgroundUrl} />
      )}
      <span
        className="relative"
        style={{
          color,
          fontFamily: fontFamilyCss(font),
          fontSize: `${size * scale}px`,
          fontWeight: "bold",
          fontVariantNumeric: "tabular-nums",
          textShadow: CLOCK_SHADOW,
          lineHeight: 1,
        }}
      >
        {SAMPLE_CLOCK}
      </span>
    </div>
  );
}
