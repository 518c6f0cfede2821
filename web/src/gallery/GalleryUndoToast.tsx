// The gallery's undo offer and error notice, shown by the frame on every tab.
import { CircleAlert, Undo2, X } from "lucide-react";
import { Button } from "../ui";
import { useGalleryStore } from "./galleryStore";

const BOX =
  "toast-enter pointer-events-auto flex items-center gap-3 rounded-[var(--radius)] border bg-[hsl(var(--card))] px-4 py-3 text-sm shadow-lg";

export function GalleryUndoToast() {
  const undoSlot = useGalleryStore((s) => s.undoSlot);
  const error = useGalleryStore((s) => s.galleryError);
  const mutating = useGalleryStore((s) => s.mutating);
  return (
    <div role="status" aria-live="polite" className="pointer-events-none fixed bottom-4 left-1/2 z-50 flex -translate-x-1/2 flex-col gap-2">
      {undoSlot && (
        <div className={`${BOX} border-[hsl(var(--primary))]`} data-testid="gallery-undo">
          <span>{undoSlot.message}</span>
          <Button disabled={mutating} onClick={() => void useGalleryStore.getState().undoLast()}>
            <Undo2 size={14} aria-hidden /> Desfazer
          </Button>
        </div>
      )}
      {error && (
        <div className={`${BOX} border-[hsl(var(--destructive))]`} data-testid="gallery-error">
          <CircleAlert size={16} className="text-[hsl(var(--destructive))]" aria-hidden />
          <span>{error}</span>
          <button
            type="button"
            aria-label="Fechar aviso"
            className="rounded p-1 opacity-70 hover:opacity-100"
            onClick={() => useGalleryStore.getState().dismissError()}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      )}
    </div>
  );
}
