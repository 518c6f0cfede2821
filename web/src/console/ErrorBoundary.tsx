import { Component, type ErrorInfo, type ReactNode } from "react";
import { commands, errorMessageOf, exit, restart } from "../bridge";
import { reportError } from "../diagnostics";
import { APP_VERSION } from "../version";

interface State {
  hasError: boolean;
  errorMessage: string;
  restarting: boolean;
}

/** Replaces the page with the boot-error screen when rendering fails. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { hasError: false, errorMessage: "", restarting: false };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { hasError: true, errorMessage: errorMessageOf(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    try {
      reportError("render.boundary", error);
    } catch {
      // reporting must not fail the error screen
    }
    try {
      const stack = (error instanceof Error && error.stack) || info.componentStack || null;
      commands
        .report_boot_error({ phase: "render", message: errorMessageOf(error), stack })
        .catch(() => {});
    } catch (e) {
      console.error("[ErrorBoundary] Falha ao reportar boot error:", e);
    }
  }

  render() {
    if (!this.state.hasError) return this.props.children;
    return (
      <div className="fixed inset-0 z-[99999] flex items-center justify-center bg-[#060810] p-8 font-[Inter,system-ui,sans-serif] text-white">
        <div className="w-full max-w-[520px]">
          <h1 className="text-2xl font-bold">Erro ao iniciar o app</h1>
          <p className="mt-2 text-sm text-white/60">
            Tivemos um problema inesperado ao carregar o Orvalen. Tente reiniciar — se persistir, o relatório de erro
            foi salvo e será enviado automaticamente na próxima abertura.
          </p>
          <section aria-label="Mensagem de erro" className="mt-4 max-h-[180px] overflow-auto font-mono text-xs">
            {this.state.errorMessage}
          </section>
          <div className="mt-6 flex gap-3">
            <button
              className="rounded bg-white px-4 py-2 font-medium text-[#060810] outline-offset-2 focus:outline-2 focus:outline-white disabled:opacity-70"
              disabled={this.state.restarting}
              onClick={() => {
                this.setState({ restarting: true });
                restart().catch((e) => {
                  console.error("[ErrorBoundary] relaunch() falhou:", e);
                  this.setState({ restarting: false });
                });
              }}
            >
              {this.state.restarting ? "Reiniciando..." : "Reiniciar app"}
            </button>
            <button
              className="rounded border border-white/60 px-4 py-2 outline-offset-2 focus:outline-2 focus:outline-white"
              onClick={() => exit(1).catch((e) => console.error("[ErrorBoundary] exit() falhou:", e))}
            >
              Fechar
            </button>
          </div>
          <p className="mt-6 text-xs text-white/40">
            v{APP_VERSION} · {navigator.platform || "unknown"}
          </p>
        </div>
      </div>
    );
  }
}
