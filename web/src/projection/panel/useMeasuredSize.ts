import { useLayoutEffect, useState } from "react";
import type { Size } from "./model";

/** The content-box size of the element behind the returned ref, kept current by a resize observer; null until measured. */
export function useMeasuredSize<T extends HTMLElement = HTMLDivElement>() {
  const [element, setElement] = useState<T | null>(null);
  const [size, setSize] = useState<Size | null>(null);

  useLayoutEffect(() => {
    if (!element) {
      setSize(null);
      return;
    }
    const update = (width: number, height: number) =>
      setSize((old) => (old && old.width === width && old.height === height ? old : { width, height }));
    update(element.clientWidth, element.clientHeight);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => update(entry.contentRect.width, entry.contentRect.height));
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);

  return [setElement as (node: T | null) => void, size] as const;
}
