import { describe, expect, it } from "vitest";
import type { AreaRect } from "../slides";
import {
  confirmedArea,
  dragPreview,
  dragResult,
  hitTest,
  pointOf,
  toleranceOf,
  typedFieldValue,
  type Drag,
  type DragMode,
  type Point,
} from "./areaModel";

const rect = (top: number, left: number, width: number, height: number): AreaRect => ({ top, left, width, height });

describe("hit test", () => {
  // A 1000 × 500 surface: 8 px are 0.8 % across and 1.6 % down.
  const tol = toleranceOf(1000, 500);
  const r = rect(20, 20, 40, 40);
  const rows: Array<{ name: string; p: Point; r?: AreaRect; hit: DragMode | null }> = [
    { name: "on the left edge", p: { x: 20, y: 40 }, hit: "resize-left" },
    { name: "7.5 px left of the left edge", p: { x: 19.25, y: 40 }, hit: "resize-left" },
    { name: "9 px left of the left edge", p: { x: 19.1, y: 40 }, hit: null },
    { name: "inside the right tolerance", p: { x: 60.5, y: 30 }, hit: "resize-right" },
    { name: "on the top edge", p: { x: 40, y: 21.5 }, hit: "resize-top" },
    { name: "on the bottom edge", p: { x: 40, y: 58.5 }, hit: "resize-bottom" },
    { name: "the top-left corner takes the left edge", p: { x: 20, y: 20 }, hit: "resize-left" },
    { name: "the bottom-right corner takes the right edge", p: { x: 60, y: 60 }, hit: "resize-right" },
    { name: "inside", p: { x: 40, y: 40 }, hit: "move" },
    { name: "outside", p: { x: 80, y: 80 }, hit: null },
    { name: "left beats right on a narrow rectangle", p: { x: 50.5, y: 40 }, r: rect(20, 50, 1, 40), hit: "resize-left" },
    { name: "beside the edge but outside the rectangle's height", p: { x: 20, y: 70 }, hit: null },
  ];
  for (const row of rows) it(row.name, () => expect(hitTest(row.p, row.r ?? r, tol)).toBe(row.hit));

  it("a surface of no size has no tolerance, and points stay within 0…100", () => {
    expect(toleranceOf(0, 0)).toEqual({ tx: 0, ty: 0 });
    expect(pointOf(-50, 900, { left: 0, top: 0, width: 1000, height: 500 })).toEqual({ x: 0, y: 100 });
    expect(pointOf(250, 125, { left: 0, top: 0, width: 1000, height: 500 })).toEqual({ x: 25, y: 25 });
  });
});

describe("drag result", () => {
  const drag = (mode: DragMode, origin: AreaRect | null, start: Point, current: Point): Drag => ({ mode, origin, start, current });
  const rows: Array<{ name: string; drag: Drag; result: AreaRect | null }> = [
    {
      name: "drawing spans the two points",
      drag: drag("draw", null, { x: 40, y: 30 }, { x: 10, y: 10 }),
      result: rect(10, 10, 30, 20),
    },
    {
      name: "a drawing narrower than 1 % is discarded",
      drag: drag("draw", null, { x: 10, y: 10 }, { x: 10.9, y: 50 }),
      result: null,
    },
    {
      name: "a drawing lower than 1 % is discarded",
      drag: drag("draw", null, { x: 10, y: 10 }, { x: 50, y: 10.5 }),
      result: null,
    },
    {
      name: "rounded to two decimals after the drag",
      drag: drag("draw", null, { x: 0, y: 0 }, { x: 33.3333, y: 66.6666 }),
      result: rect(0, 0, 33.33, 66.67),
    },
    {
      name: "a move stops at the right edge",
      drag: drag("move", rect(10, 10, 30, 20), { x: 20, y: 20 }, { x: 100, y: 30 }),
      result: rect(20, 70, 30, 20),
    },
    {
      name: "a move stops at the top edge",
      drag: drag("move", rect(10, 10, 30, 20), { x: 20, y: 20 }, { x: 20, y: 0 }),
      result: rect(0, 10, 30, 20),
    },
    {
      name: "the left edge dragged past the right edge leaves a width of 1",
      drag: drag("resize-left", rect(10, 10, 30, 20), { x: 10, y: 15 }, { x: 90, y: 15 }),
      result: rect(10, 39, 1, 20),
    },
    {
      name: "the right edge keeps at least 1",
      drag: drag("resize-right", rect(10, 10, 30, 20), { x: 40, y: 15 }, { x: 0, y: 15 }),
      result: rect(10, 10, 1, 20),
    },
    {
      name: "the bottom edge below the surface stops at 100",
      drag: drag("resize-bottom", rect(10, 10, 30, 20), { x: 20, y: 30 }, { x: 20, y: 100 }),
      result: rect(10, 10, 30, 90),
    },
    {
      name: "the top edge moves the top and keeps the bottom",
      drag: drag("resize-top", rect(10, 10, 30, 20), { x: 20, y: 10 }, { x: 20, y: 2.5 }),
      result: rect(2.5, 10, 30, 27.5),
    },
  ];
  for (const row of rows) it(row.name, () => expect(dragResult(row.drag)).toEqual(row.result));

  it("what is drawn during the drag is not rounded", () => {
    const d = drag("draw", null, { x: 0, y: 0 }, { x: 33.3333, y: 50 });
    expect(dragPreview(d).width).toBe(33.3333);
  });
});

describe("typed fields and confirm", () => {
  const rows: Array<[string, number | null]> = [
    ["150", 100],
    ["-5", 0],
    ["33.5", 33.5],
    ["", null],
    ["abc", null],
    ["Infinity", null],
  ];
  for (const [text, value] of rows) it(`"${text}" stores ${value}`, () => expect(typedFieldValue(text)).toBe(value));

  it("confirm raises width and height to 1 and keeps the rest, unchecked against each other", () => {
    expect(confirmedArea(rect(5, 80, 0, 0.5))).toEqual(rect(5, 80, 1, 1));
    expect(confirmedArea(rect(0, 80, 50, 30))).toEqual(rect(0, 80, 50, 30));
  });
});
