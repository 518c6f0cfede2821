import { useId, useRef } from "react";
import { Button, DialogFrame } from "../ui";

export function DuplicateSongDialog({ isOpen, title, onClose }: { isOpen: boolean; title: string; onClose: () => void }) {
  const okRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  if (!isOpen) return null;
  return (
    <DialogFrame titleId={titleId} showClose={false} title="Louvor Duplicado" subtitle="Este louvor já existe na lista" onClose={onClose} initialFocusRef={okRef}>
      <p className="text-sm">
        O louvor <strong>"{title}"</strong> já está cadastrado na biblioteca.
      </p>
      <div className="mt-6 flex justify-end">
        <Button variant="primary" ref={okRef} onClick={onClose}>
          Entendi
        </Button>
      </div>
    </DialogFrame>
  );
}
