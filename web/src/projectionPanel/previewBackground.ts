// The console's previews draw the projector's background a few hundred pixels
// wide, but a full-size background stays decoded at its full size for as long
// as a preview shows it: 6 MiB for each 1536 × 1024 picture, a quarter of the
// console's web process with a song's two backgrounds in the two previews. The
// previews draw a reduced copy, made once for each background.
import { useEffect, useState } from "react";
import { reduceImage } from "../ui";

// The preview column is at most this wide (ProjectionPanel's clamp), and so
// is a preview.
export const PREVIEW_MAX_WIDTH = 440;
// Backgrounds the operator switches between stay ready; a copy is small.
const KEEP = 8;

const copies = new Map<string, Promise<string | null>>();
const made = new Map<string, string | null>();

function copyWidth(): number {
  const density = typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return Math.ceil(PREVIEW_MAX_WIDTH * density);
}

async function makeCopy(url: string): Promise<string | null> {
  try {
    const response = await fetch(url);
    if (!response.ok) return null;
    const bytes = new Uint8Array(await response.arrayBuffer());
    const width = copyWidth();
    const blob = await reduceImage(bytes, (w) => width / w);
    if (!blob) return null;
    const copy = URL.createObjectURL(blob);
    // Decoded before a preview switches to it: a background still loading
    // leaves the preview black for a frame.
    const img = new Image();
    img.src = copy;
    if (typeof img.decode === "function") await img.decode().catch(() => undefined);
    return copy;
  } catch {
    return null; // the preview keeps the picture itself
  }
}

function forget(url: string) {
  const copy = made.get(url);
  if (copy) URL.revokeObjectURL(copy);
  made.delete(url);
  copies.delete(url);
}

/** The reduced copy of `url` once it exists (null for none), started if needed. */
function copyOf(url: string): Promise<string | null> {
  let pending = copies.get(url);
  if (pending) {
    // Most recently used last, so the oldest go first.
    copies.delete(url);
    copies.set(url, pending);
    return pending;
  }
  pending = makeCopy(url).then((copy) => {
    if (copies.get(url) === pending) made.set(url, copy);
    else if (copy) URL.revokeObjectURL(copy);
    return copy;
  });
  copies.set(url, pending);
  for (const old of copies.keys()) {
    if (copies.size <= KEEP) break;
    forget(old);
  }
  return pending;
}

/**
 * What a preview draws for the background `url`: its reduced copy, or `url`
 * itself until the copy is made (or when none can be), so a new background is
 * never missing from the preview.
 */
export function usePreviewBackground(url: string | undefined): string | undefined {
  const [, setVersion] = useState(0);
  useEffect(() => {
    if (!url) return;
    let current = true;
    const ready = made.has(url);
    void copyOf(url).then(() => {
      if (current && !ready) setVersion((v) => v + 1);
    });
    return () => {
      current = false;
    };
  }, [url]);
  if (!url) return undefined;
  return made.get(url) ?? url;
}

/** Forgets every copy; for tests. */
export function resetPreviewBackgrounds() {
  for (const url of [...copies.keys()]) forget(url);
}
