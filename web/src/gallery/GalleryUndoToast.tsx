// The gallery's undo offer and error notice, shown by the frame on every tab.
import { useEffect, useRef, useState } from "react";
import { CircleAlert, Undo2, X } from "lucide-react";
import { Button } from "../ui";
import { useGalleryStore } from "./galleryStore";

const BOX =
  "pointer-events-auto flex items-center gap-3 rounded-[var(--radius)] border bg-[hsl(var(--card))] px-4 py-3 text-sm shadow-lg";

/** How long a clicked "Desfazer" keeps its place, so a double click's second click lands on nothing. */
export const UNDO_SHIELD_MS = 500;

export function GalleryUndoToast({ isPlayerVisible }: { isPlayerVisible: boolean }) {
  const undoSlot = useGalleryStore((s) => s.undoSlot);
  const error = useGalleryStore((s) => s.galleryError);
  const mutating = useGalleryStore((s) => s.mutating);
  const [shield, setShield] = useState<string | null>(null);
  const shieldTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (shieldTimer.current && clearTimeout(shieldTimer.current)), []);

  const undo = (message: string) => {
    setShield(message);
    if (shieldTimer.current) clearTimeout(shieldTimer.current);
    shieldTimer.current = setTimeout(() => setShield(null), UNDO_SHIELD_MS);
    void useGalleryStore.getState().undoLast();
  };

  return (
    <div
      className={`pointer-events-none fixed left-1/2 z-50 flex -translate-x-1/2 flex-col gap-2 ${isPlayerVisible ? "bottom-20" : "bottom-4"}`}
      data-testid="gallery-toasts"
    >
      <div role="status" aria-live="polite" className="flex flex-col gap-2">
        {undoSlot ? (
          <div className={`toast-enter ${BOX} border-[hsl(var(--primary))]`} data-testid="gallery-undo">
            <span>{undoSlot.message}</span>
            <Button disabled={mutating} onClick={() => undo(undoSlot.message)}>
              <Undo2 size={14} aria-hidden /> Desfazer
            </Button>
          </div>
        ) : (
          shield !== null && (
            // The undone toast's invisible copy: it swallows the clicks meant for it.
            <div className={`${BOX} border-transparent opacity-0`} aria-hidden data-testid="gallery-undo-shield">
              <span>{shield}</span>
              <Button tabIndex={-1}>
                <Undo2 size={14} aria-hidden /> Desfazer
              </Button>
            </div>
          )
        )}
      </div>
      {error && (
        <div role="alert" className={`toast-enter ${BOX} border-[hsl(var(--destructive))]`} data-testid="gallery-error">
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
