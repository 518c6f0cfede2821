import { useId, useRef } from "react";
import { DialogFrame } from "../ui";

export function StopProjectionDialog({ isOpen, onConfirm, onCancel }: { isOpen: boolean; onConfirm: () => void; onCancel: () => void }) {
  const keepRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  if (!isOpen) return null;
  return (
    <DialogFrame titleId={titleId} showClose={false} title="Parar Projeção?" onClose={onCancel} initialFocusRef={keepRef}>
      <p className="text-sm text-muted-foreground">A projeção atual será interrompida ao trocar de aba.</p>
      <div className="mt-6 flex justify-end gap-2">
        <button ref={keepRef} type="button" className="btn" onClick={onCancel}>
          Manter Projeção
        </button>
        <button type="button" className="btn btn-destructive" onClick={onConfirm}>
          Parar e Trocar
        </button>
      </div>
    </DialogFrame>
  );
}
