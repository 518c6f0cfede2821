import { Loader2 } from "lucide-react";
import { Button, DialogFrame } from "../ui";
import { crashDialogDrawn, type CrashReportState } from "./crashReport";

/** An RFC 3339 time as Brazilian local date and time; the text itself when it is not a time. */
export function localTime(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString("pt-BR");
}

export interface CrashReportDialogProps {
  state: CrashReportState;
  onSend: () => void;
  onDismiss: () => void;
}

export function CrashReportDialog({ state, onSend, onDismiss }: CrashReportDialogProps) {
  if (!crashDialogDrawn(state) || state.kind === "idle") return null;
  const { report } = state;
  const sending = state.kind === "sending";
  const close = () => {
    if (!sending) onDismiss();
  };
  return (
    <DialogFrame
      titleId="crash-report-title"
      title="Fechamento inesperado detectado"
      subtitle={localTime(report.timestamp)}
      onClose={close}
      showClose={false}
    >
      <div className="space-y-3 text-sm">
        <p>
          A última execução do Orvalen foi encerrada de forma inesperada. Um relatório técnico é enviado
          automaticamente em segundo plano para nos ajudar a corrigir o problema.
        </p>
        {state.kind === "failed" && (
          <p role="alert" className="rounded border border-[hsl(var(--destructive))] px-3 py-2 text-[hsl(var(--destructive))]">
            {`${state.error}. Tente novamente.`}
          </p>
        )}
        <details className="rounded border border-[hsl(var(--border))] px-3 py-2">
          <summary className="cursor-pointer">Ver dados do relatório</summary>
          <div className="mt-2 space-y-1 font-mono text-xs break-words">
            <p>{`ID: ${report.report_id}`}</p>
            <p>{`Erro: ${report.error_message}`}</p>
            {report.error_details && (
              <p>
                Detalhes:
                {` ${report.error_details}`}
              </p>
            )}
            {report.os_info && <p>{`SO: ${report.os_info}`}</p>}
            {report.action_log.length > 0 && (
              <div>
                <p>Últimas ações:</p>
                <ul>
                  {report.action_log.map((entry, i) => (
                    <li key={i} className="flex gap-2">
                      <span>{localTime(entry.timestamp)}</span>
                      <span>{entry.action}</span>
                      {entry.details && entry.details !== "{}" && <span>{entry.details}</span>}
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </div>
        </details>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <Button disabled={sending} onClick={onDismiss}>
          Fechar
        </Button>
        <Button variant="primary" disabled={sending} onClick={onSend}>
          {sending ? (
            <>
              <Loader2 size={14} aria-hidden className="mr-1 inline animate-spin" />
              Enviando…
            </>
          ) : (
            "Enviar novamente"
          )}
        </Button>
      </div>
    </DialogFrame>
  );
}
