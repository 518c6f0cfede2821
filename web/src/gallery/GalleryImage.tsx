// A file of the data directory shown from its bytes: the pages read gallery
// images through the shell's file-read command, not by address.
import { ImageOff } from "lucide-react";
import { useFileObjectUrl } from "../bridge";
import { reportError } from "../diagnostics";
import { reduceImage } from "../ui";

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

/**
 * A copy of the picture whose shorter side is THUMBNAIL_EDGE, or the picture
 * itself when it is already small or the page cannot reduce it. A full-size
 * photo in a tile costs its whole decoded size (8 MB for 1920×1080) for as long
 * as the tile stays, and a rescale at every repaint of a scrolling grid; the
 * reduced copy is decoded once.
 */
async function reducedCopy(bytes: Uint8Array): Promise<Blob> {
  const reduced = await reduceImage(bytes, (width, height) => THUMBNAIL_EDGE / Math.min(width, height));
  return reduced ?? new Blob([bytes as BlobPart]);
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
