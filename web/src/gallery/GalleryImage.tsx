// A file of the data directory shown from its bytes: the pages read gallery
// images through the shell's file-read command, not by address.
import { ImageOff } from "lucide-react";
import { useFileObjectUrl } from "../bridge";
import { reportError } from "../diagnostics";

export interface GalleryImageProps {
  path: string;
  alt: string;
  className?: string;
  /** Shown small (a tile of the grid or of the order strip): drawn from a reduced copy. */
  thumbnail?: boolean;
}

// The shorter side of a thumbnail's reduced copy, in pixels: sharp in a tile of
// the sidebar's grid on a double-density screen.
export const THUMBNAIL_EDGE = 320;

const isPng = (b: Uint8Array) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
const isWebp = (b: Uint8Array) => b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46;

/**
 * A copy of the picture whose shorter side is THUMBNAIL_EDGE, or the picture
 * itself when it is already small or the page cannot reduce it. A full-size
 * photo in a tile costs its whole decoded size (8 MB for 1920×1080) for as long
 * as the tile stays, and a rescale at every repaint of a scrolling grid; the
 * reduced copy is decoded once.
 */
async function reducedCopy(bytes: Uint8Array): Promise<Blob> {
  const original = new Blob([bytes as BlobPart]);
  if (typeof createImageBitmap !== "function") return original;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(original);
  } catch {
    return original; // not a picture the page decodes: the <img> shows it as it is
  }
  try {
    const scale = THUMBNAIL_EDGE / Math.min(bitmap.width, bitmap.height);
    if (!(scale < 1)) return original;
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const context = canvas.getContext("2d");
    if (!context) return original;
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    // Transparency survives in PNG; photos stay small in JPEG.
    const type = isPng(bytes) || isWebp(bytes) ? "image/png" : "image/jpeg";
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, 0.85));
    // The drawing surface goes now rather than whenever the collector runs.
    canvas.width = 0;
    canvas.height = 0;
    return blob ?? original;
  } finally {
    bitmap.close();
  }
}

export function GalleryImage({ path, alt, className = "", thumbnail = false }: GalleryImageProps) {
  const shown = useFileObjectUrl(
    path,
    (error) => {
      console.error("Erro ao carregar imagem:", error);
      reportError("gallery.loadImage", error);
    },
    thumbnail ? reducedCopy : undefined,
  );

  if (!shown) {
    return <div role="status" aria-label="Carregando imagem" className={`animate-pulse bg-[hsl(var(--muted-foreground)/0.2)] ${className}`} />;
  }
  if ("failed" in shown) {
    return (
      <div
        role="img"
        aria-label={`Erro ao carregar ${alt}`}
        className={`flex items-center justify-center bg-[hsl(var(--muted-foreground)/0.15)] text-[hsl(var(--muted-foreground))] ${className}`}
      >
        <ImageOff size={24} aria-hidden />
      </div>
    );
  }
  return <img src={shown.url} alt={alt} loading="lazy" className={className} />;
}
