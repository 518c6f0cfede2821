import { useState } from "react";
import type { FormEvent } from "react";
import type { RemoteState } from "./connection";
import { enableKeepAwake } from "./keepAwake";
import { ISSUE_TEXTS, issueText } from "./model";
import { LinkButton, PRIMARY } from "./widgets";

const FORM_ISSUES = new Set([null, "bad_credentials", "throttled"]);

export interface LoginScreenProps {
  state: RemoteState;
  onSubmit: (code: string, password: string) => void;
  onRetry: () => void;
}

export function LoginScreen({ state, onSubmit, onRetry }: LoginScreenProps) {
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const { auth, issue } = state;
  const showForm = auth === "needsCode" && FORM_ISSUES.has(issue);
  const connecting = auth === "pending" && (issue === null || issue === "unreachable");
  const complete = code.trim().length === 6;
  const advice = issue === null ? null : issueText(issue);
  const showRetry = issue === "too_many_devices" || (issue === "throttled" && !showForm);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!complete) return;
    // Still inside the user's tap, which the browser wants for the wake lock and video.
    enableKeepAwake();
    onSubmit(code, password);
  };

  return (
    <main className="flex min-h-dvh flex-col items-center justify-center gap-5 px-6 py-10 pt-[max(2.5rem,env(safe-area-inset-top))]">
      <h1 className="text-4xl font-extrabold tracking-tight">Orvalen</h1>
      {connecting && (
        <p role="status" className="text-gray-300">
          Conectando...
        </p>
      )}
      {advice !== null && (
        <p role="alert" className="max-w-xs text-center font-semibold text-amber-200">
          {advice}
        </p>
      )}
      {advice === ISSUE_TEXTS.protocol && (
        <button type="button" className={`h-12 rounded-xl px-6 font-semibold ${PRIMARY}`} onClick={() => location.reload()}>
          Atualize a página
        </button>
      )}
      {showRetry && <LinkButton onClick={onRetry}>Tentar de novo</LinkButton>}
      {showForm && (
        <form className="flex w-full max-w-xs flex-col gap-3" onSubmit={submit}>
          <label htmlFor="pairing-code" className="text-sm text-gray-300">
            Código
          </label>
          <input
            id="pairing-code"
            inputMode="numeric"
            autoComplete="one-time-code"
            pattern="[0-9]{6}"
            maxLength={6}
            value={code}
            onChange={(e) => setCode(e.target.value.replace(/\D/g, ""))}
            className="h-16 rounded-xl border border-white/10 bg-surface text-center text-3xl font-semibold tracking-[0.4em]"
          />
          <label htmlFor="pairing-password" className="text-sm text-gray-300">
            Senha (se houver)
          </label>
          <input
            id="pairing-password"
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            className="h-12 rounded-xl border border-white/10 bg-surface px-3"
          />
          <button
            type="submit"
            disabled={!complete}
            aria-describedby="pairing-hint"
            className={`mt-2 h-12 rounded-xl font-semibold ${PRIMARY}`}
          >
            Entrar
          </button>
          <p id="pairing-hint" className="min-h-5 text-center text-sm text-gray-400">
            {complete ? "" : "Digite os 6 números que aparecem na tela do computador"}
          </p>
        </form>
      )}
    </main>
  );
}
