// What the projection panel shows, as pure functions of the stores' values: the
// preview frames, which preview draws what, the payloads the previews hand to
// the shared renderer, the counter and the song page link.
import { SITE_URL } from "../../addresses";
import type { AreaRect, ProjectionPayload } from "../../slides";
import type { FrozenContent } from "../projectionStore";
import { buildSlidePayload, isBibleItem, type SlideItem, type SlidePayload, type SlideSettings } from "../slideModel";

/** Height of the label above the secondary preview, and the gap around it. */
export const SECONDARY_LABEL_HEIGHT = 20;
export const PREVIEW_GAP = 8;
/** The subtitle size drawn for a frozen copy that carries none. */
export const FROZEN_SUBTITLE_SIZE = 66;

export interface Size {
  width: number;
  height: number;
}

/** The largest width × height of the given ratio inside the box, at most maxWidth wide. */
export function fitFrame(width: number, height: number, ratio: number, maxWidth = Infinity): Size {
  if (!(width > 0) || !(height > 0) || !(ratio > 0)) return { width: 0, height: 0 };
  const w = Math.min(width, maxWidth, height * ratio);
  return { width: w, height: w / ratio };
}

/** Each preview's frame in the measured column box; null until the box has been measured. */
export function previewFrame(box: Size | null, ratio: number, withSecondary: boolean): Size | null {
  if (!box) return null;
  const height = withSecondary ? (box.height - SECONDARY_LABEL_HEIGHT - 2 * PREVIEW_GAP) / 2 : box.height;
  return fitFrame(box.width, height, ratio);
}

// ---------- which preview shows what ----------

export interface PreviewState {
  isProjecting: boolean;
  isFrozen: boolean;
  hasFrozenContent: boolean;
  /** The operator's current slide index of the item shown. */
  index: number;
  slideCount: number;
}

export type PrimaryPreview =
  | { kind: "frozen" }
  /** `live`: the frame is highlighted as what the audience sees. */
  | { kind: "main"; index: number; live: boolean };

export interface PreviewPlan {
  primary: PrimaryPreview;
  heading: "Preview" | "AO VIVO";
  /** The heading says the picture is frozen. */
  frozen: boolean;
  /** The second preview, always drawn as neither projecting nor frozen. */
  secondary: { index: number; label: "Próximo slide" | "Preview" } | null;
}

export function previewPlan(s: PreviewState): PreviewPlan {
  if (s.isFrozen && s.hasFrozenContent) {
    return {
      primary: { kind: "frozen" },
      heading: "AO VIVO",
      frozen: true,
      secondary: { index: s.index, label: "Preview" },
    };
  }
  const live = s.isProjecting || s.isFrozen;
  const primary: PrimaryPreview = { kind: "main", index: s.index, live };
  if (s.isFrozen) return { primary, heading: "AO VIVO", frozen: true, secondary: null };
  if (!s.isProjecting) return { primary, heading: "Preview", frozen: false, secondary: null };
  const next = s.index + 1;
  return {
    primary,
    heading: "AO VIVO",
    frozen: false,
    secondary: next < s.slideCount ? { index: next, label: "Próximo slide" } : null,
  };
}

// ---------- what a preview draws ----------

/** The projection payload the native side writes for the arguments of project_slide. */
export function payloadOfSlide(p: SlidePayload): ProjectionPayload {
  return {
    title: p.title,
    content: p.content,
    background: p.background || null,
    item_type: p.itemType,
    title_color: p.titleColor,
    lyrics_color: p.lyricsColor,
    title_font: p.titleFont,
    title_size: p.titleSize,
    title_weight: p.titleWeight,
    lyrics_font: p.lyricsFont,
    lyrics_size: p.lyricsSize,
    lyrics_weight: p.lyricsWeight,
    projection_mode: p.projectionMode,
    title_area: p.titleArea,
    content_area: p.contentArea,
    lyrics_area: p.lyricsArea,
    bible_title_area: p.bibleTitleArea,
    bible_content_area: p.bibleContentArea,
  };
}

/** Subtitle look: subtitle mode, for songs only. */
export const isSubtitleLook = (projectionMode: string | null | undefined, bible: boolean) =>
  projectionMode === "subtitle" && !bible;

export interface MainPreviewDrawing {
  /** No slide at the index: the preview shows "Tela Preta". */
  blank: boolean;
  subtitle: boolean;
  payload: ProjectionPayload;
}

/**
 * What `MainPreview` draws for slide `index` of an item: the payload the
 * projection would receive, with the subtitle size given (the primary preview's
 * own measurement) in place of the stored one; without a slide, an empty
 * payload in the frame's colour.
 */
export function mainPreviewDrawing(
  item: SlideItem,
  slides: string[],
  index: number,
  settings: SlideSettings,
  subtitleSize: number = settings.subtitleFontSize,
): MainPreviewDrawing {
  const subtitle = isSubtitleLook(settings.projectionMode, isBibleItem(item));
  const built = buildSlidePayload(item, slides, index, settings);
  if (!built) {
    return {
      blank: true,
      subtitle,
      payload: {
        title: "",
        content: "",
        background: null,
        item_type: "empty",
        projection_mode: subtitle ? "subtitle" : "default",
      },
    };
  }
  const payload = payloadOfSlide(built);
  if (subtitle) payload.lyrics_size = subtitleSize;
  return { blank: false, subtitle, payload };
}

/** What `FrozenPreview` draws: the frozen copy, in today's fonts, sizes and areas. */
export function frozenPreviewPayload(frozen: FrozenContent, settings: SlideSettings): ProjectionPayload {
  const bible = frozen.itemType === "bible";
  const subtitle = isSubtitleLook(frozen.projectionMode, bible);
  return {
    title: frozen.title ?? "",
    content: frozen.content ?? "",
    background: frozen.background || null,
    item_type: bible ? "bible" : "song",
    title_color: frozen.titleColor || null,
    lyrics_color: frozen.lyricsColor || null,
    title_font: bible ? settings.bibleTitleFont : settings.songTitleFont,
    title_size: bible ? settings.bibleTitleSize : settings.songTitleSize,
    title_weight: bible ? settings.bibleTitleWeight : settings.songTitleWeight,
    lyrics_font: bible ? settings.bibleLyricsFont : settings.songLyricsFont,
    lyrics_size: subtitle
      ? frozen.subtitleFontSize || FROZEN_SUBTITLE_SIZE
      : bible
        ? settings.bibleLyricsSize
        : settings.songLyricsSize,
    lyrics_weight: bible ? settings.bibleLyricsWeight : settings.songLyricsWeight,
    projection_mode: subtitle ? "subtitle" : "default",
    title_area: settings.titleArea,
    content_area: settings.contentArea,
    lyrics_area: settings.lyricsArea,
    bible_title_area: settings.bibleTitleArea,
    bible_content_area: settings.bibleContentArea,
  };
}

export interface ActiveAreas {
  activeTitleArea: AreaRect;
  activeContentArea: AreaRect;
}

type AreaSettings = Pick<SlideSettings, "titleArea" | "contentArea" | "lyricsArea" | "bibleTitleArea" | "bibleContentArea">;

/** The title and content areas a slide is drawn in. */
export function activeAreas(areas: AreaSettings, isBible: boolean, hasTitle: boolean): ActiveAreas {
  if (isBible) return { activeTitleArea: areas.bibleTitleArea, activeContentArea: areas.bibleContentArea };
  return { activeTitleArea: areas.titleArea, activeContentArea: hasTitle ? areas.contentArea : areas.lyricsArea };
}

// ---------- texts of the panel ----------

export const slideLabel = (bibleTab: boolean) => (bibleTab ? "Versículo" : "Estrofe");

export const slideCountText = (count: number, bible: boolean) => `${count} ${bible ? "versículos" : "estrofes"}`;

export interface Counter {
  text: string;
  percent: string;
}

/** "Estrofe 2 de 5" and "40%"; null when the index has no slide. */
export function counterOf(bibleTab: boolean, index: number, count: number): Counter | null {
  if (!(index >= 0 && index < count)) return null;
  return {
    text: `${slideLabel(bibleTab)} ${index + 1} de ${count}`,
    percent: `${Math.round(((index + 1) / count) * 100)}%`,
  };
}

/** The filled share of the progress bar, 0 to 1; null without slides. */
export function progressOf(index: number, count: number): number | null {
  if (count < 1) return null;
  return Math.min(1, Math.max(0, (index + 1) / count));
}

/**
 * The notice of a verse that this translation's chapter lacks, or whose text it
 * leaves empty (the slot is kept so the numbering holds); null when the verse has text.
 */
export function missingVerseText(bibleTab: boolean, index: number, count: number, slide?: string): string | null {
  if (!bibleTab) return null;
  const empty = slide !== undefined && /^(\[[^\]\n]*\]\n)?\s*\d+\.\s*$/.test(slide);
  if (index < count && !empty) return null;
  return `O versículo ${index + 1} não existe nesta versão. Selecione outro versículo.`;
}

// ---------- the song's page on the maker's site ----------

/** The address of a song's page, or null when it would not be an https address. */
export function songPageUrl(apiId: string | null | undefined, site = SITE_URL): string | null {
  if (!apiId) return null;
  const path = `/louvores/${encodeURIComponent(apiId)}`;
  let url: URL;
  try {
    url = new URL(`${site}${path}`);
  } catch {
    return null;
  }
  // An identifier of dots would climb out of /louvores/ once the address is parsed.
  if (url.protocol !== "https:" || url.pathname !== path) return null;
  return url.href;
}

/** The address as the panel writes it under the link: without its scheme. */
export const withoutScheme = (url: string) => url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
