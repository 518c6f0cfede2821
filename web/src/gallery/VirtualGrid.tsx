// Two columns of square tiles in their own scroll area. Past a few dozen tiles
// only the rows in view (and a few around them) are mounted, so a large gallery
// reads only the thumbnails the operator can see.
import { useState, type ReactNode } from "react";

export const GRID_GAP = 8;
const COLUMNS = 2;
const WINDOW_FROM = 40;
const OVERSCAN_ROWS = 2;

export interface VirtualGridProps<T> {
  items: T[];
  width: number;
  height: number;
  keyOf: (item: T, index: number) => string;
  render: (item: T) => ReactNode;
}

/** The rows to mount for a scroll position: [first, end). */
export function visibleRows(count: number, rowHeight: number, scrollTop: number, height: number) {
  const rows = Math.ceil(count / COLUMNS);
  if (count <= WINDOW_FROM || rowHeight <= 0) return { first: 0, end: rows, rows };
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const end = Math.min(rows, Math.ceil((scrollTop + Math.max(height, rowHeight)) / rowHeight) + OVERSCAN_ROWS);
  return { first, end, rows };
}

export function VirtualGrid<T>({ items, width, height, keyOf, render }: VirtualGridProps<T>) {
  const [scrollTop, setScrollTop] = useState(0);
  const tile = width > 0 ? (width - GRID_GAP * (COLUMNS - 1)) / COLUMNS : 0;
  const rowHeight = tile + GRID_GAP;
  const { first, end, rows } = visibleRows(items.length, rowHeight, scrollTop, height);
  const slice = items.slice(first * COLUMNS, end * COLUMNS);
  return (
    <div className="h-full overflow-y-auto" onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <div style={{ paddingTop: first * rowHeight, paddingBottom: Math.max(0, rows - end) * rowHeight }}>
        <div className="grid grid-cols-2" style={{ gap: GRID_GAP }}>
          {slice.map((item, i) => (
            <div key={keyOf(item, first * COLUMNS + i)}>{render(item)}</div>
          ))}
        </div>
      </div>
    </div>
  );
}
