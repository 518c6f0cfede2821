// The area editor's arithmetic: points, the hit test, the result of a drag and
// the typed fields, all in percent of the drawing surface.
import type { AreaRect } from "../slides";

/** The smallest drawn width or height, and the smallest side a resize leaves. */
export const MIN_AREA_SIZE = 1;
/** How close to an edge, in pixels, a press still grabs that edge. */
export const GRAB_TOLERANCE_PX = 8;
export const FULL_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 100 };

export type ResizeMode = "resize-left" | "resize-right" | "resize-top" | "resize-bottom";
export type HitMode = ResizeMode | "move";
export type DragMode = HitMode | "draw";

export interface Point {
  x: number;
  y: number;
}

export interface Tolerance {
  tx: number;
  ty: number;
}

export interface SurfaceBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, value));
export const round2 = (value: number) => Math.round(value * 100) / 100;

/** The grab tolerance in percent of each side of the surface; 0 for a side of no size. */
export function toleranceOf(width: number, height: number): Tolerance {
  return {
    tx: width > 0 ? (GRAB_TOLERANCE_PX / width) * 100 : 0,
    ty: height > 0 ? (GRAB_TOLERANCE_PX / height) * 100 : 0,
  };
}

/** The pointer's position in percent of the surface, kept inside it. */
export function pointOf(clientX: number, clientY: number, box: SurfaceBox): Point {
  const x = box.width > 0 ? ((clientX - box.left) / box.width) * 100 : 0;
  const y = box.height > 0 ? ((clientY - box.top) / box.height) * 100 : 0;
  return { x: clamp(x, 0, 100), y: clamp(y, 0, 100) };
}

/** What a press at p grabs of r: an edge (left before right, top before bottom), the inside, or nothing. */
export function hitTest(p: Point, r: AreaRect, { tx, ty }: Tolerance): HitMode | null {
  const inY = r.top - ty <= p.y && p.y <= r.top + r.height + ty;
  const inX = r.left - tx <= p.x && p.x <= r.left + r.width + tx;
  if (inY && Math.abs(p.x - r.left) <= tx) return "resize-left";
  if (inY && Math.abs(p.x - (r.left + r.width)) <= tx) return "resize-right";
  if (inX && Math.abs(p.y - r.top) <= ty) return "resize-top";
  if (inX && Math.abs(p.y - (r.top + r.height)) <= ty) return "resize-bottom";
  if (p.x >= r.left && p.x <= r.left + r.width && p.y >= r.top && p.y <= r.top + r.height) return "move";
  return null;
}

export interface Drag {
  mode: DragMode;
  start: Point;
  current: Point;
  /** The rectangle a move or resize started from. */
  origin: AreaRect | null;
}

/** The rectangle a move or resize gives, before rounding. */
export function movedOrResized(mode: HitMode, origin: AreaRect, dx: number, dy: number): AreaRect {
  switch (mode) {
    case "move":
      return {
        ...origin,
        left: clamp(origin.left + dx, 0, Math.max(0, 100 - origin.width)),
        top: clamp(origin.top + dy, 0, Math.max(0, 100 - origin.height)),
      };
    case "resize-left": {
      const right = origin.left + origin.width;
      const left = clamp(origin.left + dx, 0, right - MIN_AREA_SIZE);
      return { ...origin, left, width: right - left };
    }
    case "resize-right":
      return { ...origin, width: Math.max(MIN_AREA_SIZE, Math.min(100 - origin.left, origin.width + dx)) };
    case "resize-top": {
      const bottom = origin.top + origin.height;
      const top = clamp(origin.top + dy, 0, bottom - MIN_AREA_SIZE);
      return { ...origin, top, height: bottom - top };
    }
    case "resize-bottom":
      return { ...origin, height: Math.max(MIN_AREA_SIZE, Math.min(100 - origin.top, origin.height + dy)) };
  }
}

/** The rectangle spanned by two points. */
export function spanned(a: Point, b: Point): AreaRect {
  return { top: Math.min(a.y, b.y), left: Math.min(a.x, b.x), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

/** What is drawn while the drag goes on: the unrounded result. */
export function dragPreview(drag: Drag): AreaRect {
  if (drag.mode === "draw" || !drag.origin) return spanned(drag.start, drag.current);
  return movedOrResized(drag.mode, drag.origin, drag.current.x - drag.start.x, drag.current.y - drag.start.y);
}

const rounded = (r: AreaRect): AreaRect => ({
  top: round2(r.top),
  left: round2(r.left),
  width: round2(r.width),
  height: round2(r.height),
});

/** The edited rectangle once the button is lifted, rounded to two decimals; null for a drawing too small to keep. */
export function dragResult(drag: Drag): AreaRect | null {
  const r = dragPreview(drag);
  if (drag.mode === "draw" && (r.width < MIN_AREA_SIZE || r.height < MIN_AREA_SIZE)) return null;
  return rounded(r);
}

/** A typed field's value: a number kept within 0…100, or null for text that is no number. */
export function typedFieldValue(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? clamp(value, 0, 100) : null;
}

/** What "Confirmar" hands back: the edited rectangle with a width and height of at least 1. */
export function confirmedArea(r: AreaRect): AreaRect {
  return { ...r, width: Math.max(MIN_AREA_SIZE, r.width), height: Math.max(MIN_AREA_SIZE, r.height) };
}

export type CursorShape = "ew-resize" | "ns-resize" | "grabbing" | "grab" | "crosshair";

export function cursorOf(mode: DragMode | null, dragging: boolean): CursorShape {
  if (mode === "resize-left" || mode === "resize-right") return "ew-resize";
  if (mode === "resize-top" || mode === "resize-bottom") return "ns-resize";
  if (mode === "move") return dragging ? "grabbing" : "grab";
  return "crosshair";
}
