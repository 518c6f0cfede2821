import { useId, useRef } from "react";
import { Button, DialogFrame } from "../ui";

export function StopProjectionDialog({ isOpen, onConfirm, onCancel }: { isOpen: boolean; onConfirm: () => void; onCancel: () => void }) {
  const keepRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  if (!isOpen) return null;
  return (
    <DialogFrame titleId={titleId} showClose={false} title="Parar Projeção?" onClose={onCancel} initialFocusRef={keepRef}>
      <p className="text-sm text-muted-foreground">A projeção atual será interrompida ao trocar de aba.</p>
      <div className="mt-6 flex justify-end gap-2">
        <Button ref={keepRef} onClick={onCancel}>
          Manter Projeção
        </Button>
        <Button variant="destructive" onClick={onConfirm}>
          Parar e Trocar
        </Button>
      </div>
    </DialogFrame>
  );
}
