// A file of the data directory shown from its bytes: the pages read gallery
// images through the shell's file-read command, not by address.
import { useEffect, useState } from "react";
import { ImageOff } from "lucide-react";
import { readFile } from "../bridge";
import { reportError } from "../diagnostics";

export interface GalleryImageProps {
  path: string;
  alt: string;
  className?: string;
}

type Shown = { path: string; url: string } | { path: string; failed: true };

export function GalleryImage({ path, alt, className = "" }: GalleryImageProps) {
  const [shown, setShown] = useState<Shown | null>(null);

  useEffect(() => {
    let current = true;
    let url: string | null = null;
    readFile(path).then(
      (bytes) => {
        if (!current) return;
        url = URL.createObjectURL(new Blob([bytes as BlobPart]));
        setShown({ path, url });
      },
      (error) => {
        if (!current) return;
        console.error("Erro ao carregar imagem:", error);
        reportError("gallery.loadImage", error);
        setShown({ path, failed: true });
      },
    );
    return () => {
      // A read still in flight for this path is ignored when it lands.
      current = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [path]);

  if (!shown || shown.path !== path) {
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
