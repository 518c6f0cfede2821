import { useCallback, useLayoutEffect, useRef, useState } from "react";

/** The smallest size the fitting ever settles on. */
export const MIN_FIT_SIZE = 8;

function overflows(box: HTMLElement, checkWidth: boolean, maxLines: number | undefined): boolean {
  if (box.scrollHeight > box.clientHeight) return true;
  if (checkWidth && box.scrollWidth > box.clientWidth) return true;
  if (maxLines !== undefined && box.firstElementChild instanceof HTMLElement) {
    const child = box.firstElementChild;
    let lineHeight = parseFloat(getComputedStyle(child).lineHeight);
    if (!Number.isFinite(lineHeight)) lineHeight = 1.2 * parseFloat(box.style.fontSize);
    if (lineHeight > 0 && child.offsetHeight / lineHeight > maxLines + 0.1) return true;
  }
  return false;
}

/** Fits the box's font size; returns the size it settled on. */
export function fitBox(
  box: HTMLElement,
  baseSize: number | undefined,
  checkWidth: boolean,
  maxLines: number | undefined,
): number {
  const start = baseSize ?? parseFloat(getComputedStyle(box).fontSize);
  box.style.fontSize = `${start}px`;
  if (!overflows(box, checkWidth, maxLines)) return start;
  let low = MIN_FIT_SIZE;
  let high = start;
  while (high - low > 0.5) {
    const middle = (low + high) / 2;
    box.style.fontSize = `${middle}px`;
    if (overflows(box, checkWidth, maxLines)) high = middle;
    else low = middle;
  }
  box.style.fontSize = `${low}px`;
  return low;
}

/**
 * Keeps the font size of the box behind `ref` as large as fits, up to the base
 * size. The fit runs before paint whenever an input changes, again when the box
 * is resized and once fonts still loading at mount have loaded.
 */
export function useAutoFitText<T extends HTMLElement = HTMLDivElement>(
  deps: readonly unknown[],
  baseSize: number | undefined,
  checkWidth = false,
  maxLines?: number,
) {
  const [box, setBox] = useState<T | null>(null);
  const [adjustedSize, setAdjustedSize] = useState<number | undefined>(undefined);
  const params = useRef({ baseSize, checkWidth, maxLines });
  params.current = { baseSize, checkWidth, maxLines };

  // The box's size at the last fit, as the layout gave it once the fit was done.
  const fitted = useRef({ width: -1, height: -1 });
  const fit = useCallback(() => {
    if (!box) return;
    const p = params.current;
    setAdjustedSize(fitBox(box, p.baseSize, p.checkWidth, p.maxLines));
    fitted.current = { width: box.clientWidth, height: box.clientHeight };
  }, [box]);

  useLayoutEffect(fit, [fit, baseSize, checkWidth, maxLines, ...deps]);

  useLayoutEffect(() => {
    if (!box) return;
    let alive = true;
    // A notice of the size the box was just fitted at needs no new fit. The
    // first notice usually is one, but not in a page that was hidden while it
    // fitted (the projection window prepared before it is shown): it gets no
    // notice until it is shown at its full size, and that one must fit again.
    const observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            if (box.clientWidth !== fitted.current.width || box.clientHeight !== fitted.current.height) fit();
          });
    observer?.observe(box);
    // The fit has laid the text out, so any font it needs is loading by now;
    // with none loading there is nothing to fit again.
    if (document.fonts && document.fonts.status !== "loaded")
      document.fonts.ready.then(() => {
        if (alive) fit();
      });
    return () => {
      alive = false;
      observer?.disconnect();
    };
  }, [box, fit]);

  return { ref: setBox as (node: T | null) => void, adjustedSize };
}
