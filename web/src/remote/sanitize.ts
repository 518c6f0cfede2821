// The last step before a slide from the network reaches innerHTML on a phone
// that anyone on the network may point at the server: of the snapshot's slide
// only known fields pass, each reduced to a safe value, and its HTML keeps
// nothing but text, line breaks and the three marker classes.
import type { AreaRect, ProjectionPayload } from "../slides";

const MARKER_CLASSES = new Set(["text-yellow-400", "font-bold", "italic"]);
const DROPPED_WITH_CONTENT = new Set(["script", "style", "template"]);
const XHTML_NS = "http://www.w3.org/1999/xhtml";

const BACKGROUND = /^\/bg\/(?:builtin\/[\w.-]+|file\/[0-9a-f]{16})$/;
const COLOR = /^#[0-9a-fA-F]{3,8}$/;
const WEIGHT = /^(?:[1-9]00|normal|bold)$/;
const FONT_STRIP = /[^\p{L}\p{N} _-]/gu;
const AREAS = ["title_area", "content_area", "lyrics_area", "bible_title_area", "bible_content_area"] as const;

function walk(source: Node, target: Node, doc: Document): void {
  for (const child of Array.from(source.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      target.appendChild(doc.createTextNode(child.nodeValue ?? ""));
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const element = child as Element;
    if (element.namespaceURI !== XHTML_NS) continue;
    const name = element.localName;
    if (name === "br") {
      target.appendChild(doc.createElement("br"));
    } else if (name === "span") {
      const span = doc.createElement("span");
      const kept = Array.from(element.classList).filter((c) => MARKER_CLASSES.has(c));
      if (kept.length > 0) span.className = kept.join(" ");
      walk(element, span, doc);
      target.appendChild(span);
    } else if (!DROPPED_WITH_CONTENT.has(name)) {
      walk(element, target, doc);
    }
  }
}

/** Slide HTML reduced to text, `br` and `span` with at most the three marker classes. */
export function sanitizeSlideHtml(text: string): string {
  const parsed = new DOMParser().parseFromString(text, "text/html");
  // The fresh container lives in an inert document: nothing built here loads or runs.
  const container = parsed.createElement("div");
  walk(parsed.body, container, parsed);
  return container.innerHTML;
}

const asText = (value: unknown) => (value === undefined || value === null ? "" : String(value));

function font(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const cleaned = value.replace(FONT_STRIP, "").trim();
  return cleaned === "" ? undefined : cleaned;
}

function size(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.min(value, 1000) : undefined;
}

const clamp = (n: number) => Math.min(100, Math.max(0, n));

function area(value: unknown): AreaRect | null {
  if (!value || typeof value !== "object") return null;
  const a = value as Record<string, unknown>;
  const parts = [a.top, a.left, a.width, a.height];
  if (!parts.every((n) => typeof n === "number" && Number.isFinite(n))) return null;
  const [top, left, width, height] = parts as number[];
  return { top: clamp(top), left: clamp(left), width: clamp(width), height: clamp(height) };
}

const matching = (value: unknown, pattern: RegExp) =>
  typeof value === "string" && pattern.test(value) ? value : undefined;

/** The snapshot's slide with only the fields the renderer takes, each reduced to a safe value. */
export function sanitizeSlide(slide: Record<string, unknown>): ProjectionPayload {
  const out: ProjectionPayload = {
    title: asText(slide.title),
    content: sanitizeSlideHtml(asText(slide.content)),
    item_type: slide.item_type === "bible" ? "bible" : "song",
    background: typeof slide.background === "string" && BACKGROUND.test(slide.background) ? slide.background : null,
  };
  const optional: Partial<ProjectionPayload> = {
    title_color: matching(slide.title_color, COLOR),
    lyrics_color: matching(slide.lyrics_color, COLOR),
    title_font: font(slide.title_font),
    lyrics_font: font(slide.lyrics_font),
    title_size: size(slide.title_size),
    lyrics_size: size(slide.lyrics_size),
    title_weight: matching(slide.title_weight, WEIGHT),
    lyrics_weight: matching(slide.lyrics_weight, WEIGHT),
    projection_mode: slide.projection_mode === "subtitle" ? "subtitle" : undefined,
  };
  for (const [name, value] of Object.entries(optional)) {
    if (value !== undefined) (out as unknown as Record<string, unknown>)[name] = value;
  }
  for (const name of AREAS) out[name] = area(slide[name]);
  return out;
}
