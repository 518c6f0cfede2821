// A file of the data directory shown from its bytes: the pages read gallery
// images through the shell's file-read command, not by address.
import { ImageOff } from "lucide-react";
import { useFileObjectUrl } from "../bridge";
import { reportError } from "../diagnostics";

export interface GalleryImageProps {
  path: string;
  alt: string;
  className?: string;
}

export function GalleryImage({ path, alt, className = "" }: GalleryImageProps) {
  const shown = useFileObjectUrl(path, (error) => {
    console.error("Erro ao carregar imagem:", error);
    reportError("gallery.loadImage", error);
  });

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
