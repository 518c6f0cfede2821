import { useRef, useState } from "react";
import { CircleCheck, Loader2, TriangleAlert } from "lucide-react";
import { Button, DialogFrame } from "../ui";
import { CONTACT_EMAIL_MAX, contactEmailBlocks } from "./feedback";
import type { UseFeedback } from "./useFeedback";

const FIELD =
  "w-full rounded-[var(--radius)] border border-[hsl(var(--border))] bg-transparent px-3 py-2 text-sm disabled:opacity-60 aria-[invalid=true]:border-[hsl(var(--destructive))]";

/** "Suporte e Feedback": a message to the maker, with an optional contact address. */
export function FeedbackDialog({ feedback }: { feedback: UseFeedback }) {
  if (!feedback.isOpen) return null;
  return (
    <DialogFrame
      titleId="feedback-title"
      title="Suporte e Feedback"
      subtitle="Envie sua mensagem para nossa equipe"
      onClose={feedback.close}
      // The offline body has its own "Fechar" and the form its "Cancelar" (off while sending); only the thank-you has none.
      showClose={feedback.isOnline && feedback.success}
    >
      {!feedback.isOnline ? (
        <div className="space-y-3 text-center text-sm">
          <TriangleAlert size={32} aria-hidden className="mx-auto text-[hsl(var(--destructive))]" />
          <p className="font-medium">Sem conexão com a internet</p>
          <p>É necessário estar conectado à internet para enviar mensagens de suporte.</p>
          <Button onClick={feedback.close}>Fechar</Button>
        </div>
      ) : feedback.success ? (
        <div className="space-y-2 text-center text-sm">
          <CircleCheck size={32} aria-hidden className="mx-auto text-[hsl(var(--primary))]" />
          <p className="font-medium">Feedback enviado com sucesso!</p>
          <p>Obrigado por nos ajudar a melhorar o Orvalen.</p>
        </div>
      ) : (
        <FeedbackForm feedback={feedback} />
      )}
    </DialogFrame>
  );
}

function FeedbackForm({ feedback }: { feedback: UseFeedback }) {
  const emailRef = useRef<HTMLInputElement>(null);
  const [emailVisited, setEmailVisited] = useState(false);
  const { isSending, name, message, email } = feedback;
  const emailInvalid = emailVisited && contactEmailBlocks(email);
  const canSend = !isSending && name.trim() !== "" && message.trim() !== "";
  const submit = () => {
    if (contactEmailBlocks(email)) {
      setEmailVisited(true);
      emailRef.current?.focus();
      return;
    }
    void feedback.send();
  };
  return (
    <form
      className="space-y-3 text-sm"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        if (canSend) submit();
      }}
    >
      {feedback.error && (
        <p role="alert" className="rounded border border-[hsl(var(--destructive))] px-3 py-2 text-[hsl(var(--destructive))]">
          {`${feedback.error}. Tente novamente.`}
        </p>
      )}
      <label className="block space-y-1">
        <span>Nome</span>
        <input
          className={FIELD}
          placeholder="Seu nome"
          value={name}
          disabled={isSending}
          onChange={(e) => feedback.setName(e.target.value)}
        />
      </label>
      <div className="space-y-1">
        <label htmlFor="feedback-email">Email para contato</label>
        <input
          id="feedback-email"
          ref={emailRef}
          type="email"
          className={FIELD}
          placeholder="voce@exemplo.com"
          maxLength={CONTACT_EMAIL_MAX}
          value={email}
          disabled={isSending}
          aria-invalid={emailInvalid}
          aria-describedby={emailInvalid ? "feedback-email-hint feedback-email-error" : "feedback-email-hint"}
          onChange={(e) => feedback.setEmail(e.target.value)}
          onBlur={() => setEmailVisited(true)}
        />
        <p id="feedback-email-hint" className="text-xs opacity-70">
          Opcional. Usado apenas para responder sua mensagem.
        </p>
        {emailInvalid && (
          <p id="feedback-email-error" className="text-xs text-[hsl(var(--destructive))]">
            Informe um email válido ou deixe o campo vazio.
          </p>
        )}
      </div>
      <label className="block space-y-1">
        <span>Feedback ou suporte</span>
        <textarea
          className={FIELD}
          rows={4}
          placeholder="Descreva seu problema, sugestão ou feedback..."
          value={message}
          disabled={isSending}
          onChange={(e) => feedback.setMessage(e.target.value)}
        />
      </label>
      <div className="flex justify-end gap-2">
        <Button disabled={isSending} onClick={feedback.close}>
          Cancelar
        </Button>
        <Button type="submit" variant="primary" disabled={!canSend}>
          {isSending ? (
            <>
              <Loader2 size={14} aria-hidden className="mr-1 inline animate-spin" />
              Enviando…
            </>
          ) : (
            "Enviar"
          )}
        </Button>
      </div>
    </form>
  );
}
