import { useRef } from "react";
import { Button, DialogFrame } from "../ui";

export interface BetaNoticeProps {
  version: string;
  onClose: () => void;
  onFeedback: () => void;
}

/** Shown once per beta version: what a beta is and how to report on it. */
export function BetaNotice({ version, onClose, onFeedback }: BetaNoticeProps) {
  const dismissRef = useRef<HTMLButtonElement>(null);
  return (
    <DialogFrame
      titleId="beta-notice-title"
      title="Você está usando uma versão beta"
      subtitle={`v${version}`}
      onClose={onClose}
      initialFocusRef={dismissRef}
    >
      <div className="space-y-3 text-sm">
        <p>
          Esta é uma versão de testes, antecipada para quem quer experimentar as novidades antes do lançamento oficial.
          Ela pode ter falhas, comportamentos inesperados e mudanças antes da versão final.
        </p>
        <ul className="list-disc space-y-1 pl-5">
          <li>
            <strong>Não use em um culto importante</strong> sem ter a versão estável à mão como plano B.
          </li>
          <li>
            Quem está no canal estável <strong>não recebe</strong> esta versão. Ela só aparece para quem ativou o canal
            beta.
          </li>
        </ul>
        <h3 className="font-semibold">Como enviar feedback</h3>
        <p>
          Sua opinião é o objetivo desta versão. Se algo travar, se comportar de forma estranha ou ficar confuso, envie
          pelo formulário de feedback do próprio app.
        </p>
        <p>Ao relatar um problema, conte:</p>
        <ol className="list-decimal space-y-1 pl-5">
          <li>O que você estava fazendo.</li>
          <li>O que esperava que acontecesse.</li>
          <li>O que aconteceu de fato.</li>
          <li>Seu sistema (Windows, macOS ou Linux).</li>
        </ol>
        <p>Elogios e sugestões também são bem-vindos.</p>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <Button ref={dismissRef} onClick={onClose}>
          Entendi
        </Button>
        <Button variant="primary" onClick={onFeedback}>
          Enviar feedback
        </Button>
      </div>
    </DialogFrame>
  );
}
