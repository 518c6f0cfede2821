import type { CSSProperties, ReactNode } from "react";
import {
  DEFAULT_BIBLE_CONTENT_AREA,
  DEFAULT_BIBLE_TITLE_AREA,
  DEFAULT_CONTENT_AREA,
  DEFAULT_LYRICS_AREA,
  DEFAULT_TITLE_AREA,
} from "./defaults";
import { DEFAULT_WEIGHTS, cssFontWeight, fontFamilyCss } from "./fonts";
import { keepSlideMarkup } from "./sanitize";
import type { AreaRect, ProjectionPayload } from "./types";
import { useAutoFitText } from "./useAutoFitText";

export const SUBTITLE_SHADOW =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";
export const SUBTITLE_DEFAULT_SIZE = 66;
// The look of the class projection-shadow under a drop-shadow filter of 0 25px
// 25px black at 15 %, drawn as one more text shadow: the filter made the web
// process paint the whole text block into a layer of its own and blur it on the
// CPU for every slide, the slowest step between a key and the projector on a
// machine without a GPU. The only difference, the filter's faint copy of the
// glow itself, is not visible.
const TEXT_SHADOW = "2px 2px 8px #000000e6, 0 0 20px #00000080, 0 25px 25px rgb(0 0 0 / 0.15)";

export interface SlideLayout {
  subtitle: boolean;
  bible: boolean;
  showTitle: boolean;
  titleArea: AreaRect;
  contentArea: AreaRect;
}

/** Which look and which areas a payload is drawn with. */
export function slideLayout(data: ProjectionPayload): SlideLayout {
  const bible = data.item_type === "bible";
  const subtitle = data.projection_mode === "subtitle" && !bible;
  const showTitle = !!data.title && data.item_type !== "empty" && !subtitle;
  const titleArea = bible
    ? data.bible_title_area ?? DEFAULT_BIBLE_TITLE_AREA
    : data.title_area ?? DEFAULT_TITLE_AREA;
  const contentArea = bible
    ? data.bible_content_area ?? DEFAULT_BIBLE_CONTENT_AREA
    : showTitle
      ? data.content_area ?? DEFAULT_CONTENT_AREA
      : data.lyrics_area ?? DEFAULT_LYRICS_AREA;
  return { subtitle, bible, showTitle, titleArea, contentArea };
}

function areaStyle(area: AreaRect): CSSProperties {
  return {
    position: "absolute",
    top: `${area.top}%`,
    left: `${area.left}%`,
    width: `${area.width}%`,
    height: `${area.height}%`,
  };
}

const positiveOr = (value: number | null | undefined, fallback: number) =>
  value != null && Number.isFinite(value) && value > 0 ? value : fallback;

export interface SlideCanvasProps {
  data: ProjectionPayload;
  backgroundUrl?: string;
  /**
   * Draws the background layer in place of the CSS background (the projection
   * shows a picture element it has already decoded; previews and the phone
   * keep the CSS background). Gets the URL; must fill the slide.
   */
  renderBackground?: (url: string) => ReactNode;
  className?: string;
}

export function SlideCanvas({ data, backgroundUrl, renderBackground, className = "" }: SlideCanvasProps) {
  const layout = slideLayout(data);
  const html = keepSlideMarkup(data.content ?? "");
  return (
    <div
      className={`relative flex flex-col overflow-hidden ${className}`}
      style={{ backgroundColor: layout.subtitle ? "#00ff00" : "#000000" }}
      data-slide-type={data.item_type}
    >
      {backgroundUrl && !layout.subtitle && renderBackground && (
        <div data-slide-layer="background" style={{ position: "absolute", inset: 0, zIndex: 0 }}>
          {renderBackground(backgroundUrl)}
        </div>
      )}
      {backgroundUrl && !layout.subtitle && !renderBackground && (
        <div
          data-slide-layer="background"
          style={{
            position: "absolute",
            inset: 0,
            zIndex: 0,
            backgroundImage: `url("${backgroundUrl.replace(/"/g, "%22")}")`,
            backgroundSize: "100% 100%",
            backgroundPosition: "center",
            backgroundRepeat: "no-repeat",
          }}
        />
      )}
      {!layout.subtitle && (
        <div data-slide-layer="dim" style={{ position: "absolute", inset: 0, zIndex: 1, background: "rgba(0,0,0,0.3)" }} />
      )}
      {layout.subtitle ? (
        <SubtitleContent data={data} html={html} area={layout.contentArea} />
      ) : (
        <FittedContent data={data} html={html} area={layout.contentArea} bible={layout.bible} />
      )}
      {layout.showTitle && <FittedTitle data={data} area={layout.titleArea} />}
    </div>
  );
}

function SubtitleContent({ data, html, area }: { data: ProjectionPayload; html: string; area: AreaRect }) {
  return (
    <div
      data-slide-layer="content"
      style={{
        ...areaStyle(area),
        zIndex: 10,
        padding: "2%",
        display: "flex",
        justifyContent: "center",
        alignItems: "flex-end",
        overflow: "hidden",
        fontSize: `${positiveOr(data.lyrics_size, SUBTITLE_DEFAULT_SIZE)}px`,
      }}
    >
      <div
        style={{
          textAlign: "center",
          color: data.lyrics_color || "#ffffff",
          fontFamily: fontFamilyCss(data.lyrics_font),
          fontWeight: cssFontWeight(data.lyrics_weight) ?? DEFAULT_WEIGHTS.subtitle,
          lineHeight: 1.3,
          whiteSpace: "nowrap",
          textShadow: SUBTITLE_SHADOW,
        }}
        dangerouslySetInnerHTML={{ __html: html }}
      />
    </div>
  );
}

function FittedContent({
  data,
  html,
  area,
  bible,
}: {
  data: ProjectionPayload;
  html: string;
  area: AreaRect;
  bible: boolean;
}) {
  const base = data.lyrics_size ?? undefined;
  const { ref } = useAutoFitText([html, area.top, area.left, area.width, area.height, data.item_type], base);
  return (
    <div
      ref={ref}
      data-slide-layer="content"
      data-fit-box=""
      style={{
        ...areaStyle(area),
        zIndex: 10,
        padding: "2%",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        overflow: "hidden",
      }}
    >
      <div style={{ width: "100%", display: "flex", justifyContent: "center", fontSize: "inherit" }}>
        <div
          className={`projection-shadow ${bible ? "bible-italic" : ""}`}
          style={{
            display: "inline-block",
            fontSize: "inherit",
            fontWeight: cssFontWeight(data.lyrics_weight) ?? (bible ? DEFAULT_WEIGHTS.bible : DEFAULT_WEIGHTS.lyrics),
            color: data.lyrics_color ?? undefined,
            fontFamily: fontFamilyCss(data.lyrics_font),
            lineHeight: 1.375,
            letterSpacing: "0.025em",
            textWrap: "balance",
            textShadow: TEXT_SHADOW,
            textTransform: bible ? undefined : "uppercase",
            textAlign: bible ? "center" : "left",
          }}
          dangerouslySetInnerHTML={{ __html: html }}
        />
      </div>
    </div>
  );
}

function FittedTitle({ data, area }: { data: ProjectionPayload; area: AreaRect }) {
  const base = data.title_size ?? undefined;
  const { ref } = useAutoFitText(
    [data.title, data.title_font, data.title_weight, area.top, area.left, area.width, area.height, data.item_type],
    base,
    true,
    2,
  );
  return (
    <div
      ref={ref}
      data-slide-layer="title"
      data-fit-box=""
      style={{
        ...areaStyle(area),
        zIndex: 20,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        overflow: "hidden",
      }}
    >
      <h1
        className="projection-shadow"
        style={{
          width: "100%",
          margin: 0,
          padding: "0 16px",
          textAlign: "center",
          textTransform: "uppercase",
          letterSpacing: "0.1em",
          fontSize: "inherit",
          textShadow: TEXT_SHADOW,
          color: data.title_color ?? undefined,
          fontFamily: fontFamilyCss(data.title_font),
          fontWeight: cssFontWeight(data.title_weight) ?? DEFAULT_WEIGHTS.title,
          lineHeight: 1.5,
        }}
      >
        {data.title}
      </h1>
    </div>
  );
}
