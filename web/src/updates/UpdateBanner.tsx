import { Loader2, X } from "lucide-react";
import { openUrl } from "../bridge";
import { useSettingsStore } from "../settings";
import { Button } from "../ui";
import { downloadPercent, isBetaVersion, MANUAL_DOWNLOAD_URL, TEXTS } from "./model";
import { useUpdateStore } from "./updateStore";
import { useUpdater } from "./useUpdater";

const SHOWN = new Set(["available", "downloading", "installing", "opening", "error"]);

function openManualDownload() {
  openUrl(MANUAL_DOWNLOAD_URL).catch((error) => {
    console.error("[Updater] Falha ao abrir o navegador:", error);
  });
}

/** The strip across the top of the console while an update is found, under way or failed. */
export function UpdateBanner() {
  const status = useUpdateStore((s) => s.updateStatus);
  const version = useUpdateStore((s) => s.updateVersion);
  const progress = useUpdateStore((s) => s.updateProgress);
  const error = useUpdateStore((s) => s.updateError);
  const errorKind = useUpdateStore((s) => s.updateErrorKind);
  const setStatus = useUpdateStore((s) => s.setUpdateStatus);
  const betaChannel = useSettingsStore((s) => s.betaChannel);
  const { downloadAndInstall, retry } = useUpdater();
  if (!SHOWN.has(status)) return null;

  const isError = status === "error";
  const dismiss = () => setStatus("idle");
  const percent = downloadPercent(progress);
  return (
    <div
      role={isError ? "alert" : "status"}
      aria-live={isError ? "assertive" : "polite"}
      data-testid="update-banner"
      data-status={status}
      className={`flex flex-wrap items-center gap-3 border-b px-4 py-2 text-sm ${
        isError
          ? "border-[hsl(var(--destructive))] bg-[hsl(var(--destructive)/0.12)]"
          : "border-[hsl(var(--primary))] bg-[hsl(var(--primary)/0.12)]"
      }`}
    >
      {status === "available" && (
        <>
          <span>{`Nova versão${version ? ` ${version}` : ""} disponível`}</span>
          {betaChannel && isBetaVersion(version) && (
            <span
              aria-label="Versão beta"
              className="rounded-full bg-[hsl(var(--primary))] px-2 py-0.5 text-xs font-semibold text-[hsl(var(--primary-foreground))]"
            >
              Beta
            </span>
          )}
          <div className="ml-auto flex items-center gap-2">
            <Button variant="primary" onClick={() => void downloadAndInstall()}>
              Atualizar agora
            </Button>
            <button type="button" aria-label="Dispensar" className="rounded p-1 opacity-70 hover:opacity-100" onClick={dismiss}>
              <X size={16} aria-hidden />
            </button>
          </div>
        </>
      )}
      {status === "downloading" && (
        <>
          <span>Baixando atualização...</span>
          <span className="tabular-nums">{`${percent}%`}</span>
          <progress aria-label="Progresso do download" max={100} value={percent} className="h-2 flex-1" />
        </>
      )}
      {status === "installing" && (
        <>
          <Loader2 size={16} aria-hidden className="animate-spin" />
          <span>Instalando atualização...</span>
        </>
      )}
      {status === "opening" && <span>{TEXTS.opening}</span>}
      {isError && (
        <>
          <div className="min-w-0 flex-1">
            <p className="font-medium">{error ?? TEXTS.genericError}</p>
            {errorKind === "clock" ? (
              <p className="text-xs opacity-80">{TEXTS.clockHint}</p>
            ) : (
              <p className="text-xs opacity-80">
                Você também pode{" "}
                <a
                  href={MANUAL_DOWNLOAD_URL}
                  aria-label="Atualizar manualmente (abre no navegador)"
                  className="underline"
                  onClick={(e) => {
                    e.preventDefault();
                    openManualDownload();
                  }}
                >
                  atualizar manualmente
                </a>
              </p>
            )}
          </div>
          <div className="flex items-center gap-2">
            <Button variant="primary" onClick={() => void retry()}>
              Tentar novamente
            </Button>
            <Button onClick={dismiss}>Dispensar</Button>
          </div>
        </>
      )}
    </div>
  );
}
