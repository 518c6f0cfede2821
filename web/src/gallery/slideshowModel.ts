// The slideshow's pure rules: the stored per-tag configuration and the order of a tag's images.
import type { ImageInfo } from "../bridge";
import { matchesFilter } from "./model";

export type SlideTransition = "fade" | "cut";

export interface SlideshowConfig {
  order: string[];
  intervalSec: number;
  transition: SlideTransition;
  durations: Record<string, number>;
}

export const DEFAULT_SLIDESHOW_CONFIG: SlideshowConfig = Object.freeze({
  order: [],
  intervalSec: 10,
  transition: "fade",
  durations: {},
}) as SlideshowConfig;

export const SLIDESHOW_INTERVALS = [3, 5, 8, 10, 15, 20, 30, 45, 60];
export const MAX_CONSECUTIVE_FAILURES = 3;
export const RETRY_NOTICE = "Não foi possível projetar a imagem no telão. Tentando de novo no próximo slide.";
export const STOP_NOTICE = "A apresentação parou: não foi possível projetar a imagem no telão.";
const KEY_PREFIX = "slideshow_tag_";

// Timers take a signed 32-bit delay; anything longer fires at once, which would
// turn a huge stored interval into a tight loop of projections.
export const MAX_TIMER_MS = 2_147_483_647;

export const slideshowSettingKey = (tagId: number) => `${KEY_PREFIX}${tagId}`;

/** The tag id of a slideshow settings key, or null for any other key. */
export function tagIdOfKey(key: string): number | null {
  if (!key.startsWith(KEY_PREFIX)) return null;
  const rest = key.slice(KEY_PREFIX.length);
  const id = rest.trim() === "" ? Number.NaN : Number(rest);
  return Number.isInteger(id) ? id : null;
}

const isPositive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

export function parseSlideshowConfig(text: string): SlideshowConfig | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const durations: Record<string, number> = {};
  if (v.durations !== null && typeof v.durations === "object" && !Array.isArray(v.durations)) {
    for (const [name, sec] of Object.entries(v.durations as Record<string, unknown>)) if (isPositive(sec)) durations[name] = sec;
  }
  return {
    order: Array.isArray(v.order) ? v.order.filter((n): n is string => typeof n === "string") : [],
    intervalSec: isPositive(v.intervalSec) ? v.intervalSec : 10,
    transition: v.transition === "cut" ? "cut" : "fade",
    durations,
  };
}

/** The stored text: the four members in their fixed order. */
export const serializeSlideshowConfig = (c: SlideshowConfig) =>
  JSON.stringify({ order: c.order, intervalSec: c.intervalSec, transition: c.transition, durations: c.durations });

/** The tag's unarchived images: the arranged ones first, then the rest in list order. */
export function resolveSlideshowImages(images: ImageInfo[], tagId: number, order: string[]): ImageInfo[] {
  const position = new Map<string, number>();
  order.forEach((name, i) => {
    if (!position.has(name)) position.set(name, i);
  });
  return images
    .filter((image) => matchesFilter(image, tagId))
    .map((image, i) => ({ image, key: position.get(image.filename) ?? order.length + i }))
    .sort((a, b) => a.key - b.key)
    .map((e) => e.image);
}

export const durationSecOf = (config: SlideshowConfig, filename: string) => config.durations[filename] ?? config.intervalSec;

export const slideDelayMs = (seconds: number) => Math.min(seconds * 1000, MAX_TIMER_MS);
