// The gallery tab's two columns, as the frame shows them.
import { GalleryMainPanel } from "./GalleryMainPanel";
import type { ReactNode } from "react";
import { GallerySidebar } from "./GallerySidebar";

export function GalleryTab({ guideLink }: { guideLink?: ReactNode }) {
  return (
    <div className="flex min-h-0 flex-1" data-testid="gallery-tab">
      <aside className="flex min-h-0 w-80 shrink-0 flex-col gap-3 border-r border-[hsl(var(--border))] p-4">
        <header className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold">Galeria de Imagens</h2>
            <p className="text-xs text-[hsl(var(--muted-foreground))]">Imagens para Projeção</p>
          </div>
          {guideLink}
        </header>
        <GallerySidebar />
      </aside>
      <GalleryMainPanel />
    </div>
  );
}
