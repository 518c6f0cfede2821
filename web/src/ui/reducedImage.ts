// Pictures drawn much smaller than they are: WebKit keeps every picture on
// screen decoded at its full size (6 MiB for a 1536 × 1024 background) however
// small it is drawn, so a small drawing is given a small copy instead.

const isPng = (b: Uint8Array) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
const isWebp = (b: Uint8Array) => b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46;

/**
 * The picture in `bytes` scaled by `scaleOf(width, height)`, or null when it
 * would not shrink or the page cannot decode or re-encode it. The full-size
 * decode lasts only while the copy is drawn.
 */
export async function reduceImage(bytes: Uint8Array, scaleOf: (width: number, height: number) => number): Promise<Blob | null> {
  if (typeof createImageBitmap !== "function") return null;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as BlobPart]));
  } catch {
    return null;
  }
  try {
    const scale = scaleOf(bitmap.width, bitmap.height);
    if (!(scale < 1)) return null;
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    // Transparency survives in PNG; photos stay small in JPEG.
    const type = isPng(bytes) || isWebp(bytes) ? "image/png" : "image/jpeg";
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, 0.85));
    // The drawing surface goes now rather than whenever the collector runs.
    canvas.width = 0;
    canvas.height = 0;
    return blob;
  } finally {
    bitmap.close();
  }
}
