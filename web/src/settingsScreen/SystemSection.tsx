// The system section: the end of projection with the audio, the song sync
// block and the updates card.
import { LoaderCircle, RefreshCw } from "lucide-react";
import { useAudioStore } from "../audio";
import { useSettingsStore } from "../settings";
import { SyncBlock } from "../songs";
import { Button, Switch } from "../ui";
import { useUpdateStore, useUpdater } from "../updates";
import { Card } from "./controls";
import { UPDATE_IDLE_LINE, downloadPercent, updateStatusLine } from "./model";

export type ShowSuccess = (message: string, durationMs?: number) => void;

export function SystemSection({ showSuccess }: { showSuccess: ShowSuccess }) {
  return (
    <div className="flex max-w-3xl flex-col gap-6">
      <AudioCard />
      <SyncBlock showSuccess={showSuccess} />
      <UpdatesCard showSuccess={showSuccess} />
    </div>
  );
}

function SwitchRow({
  label,
  explanation,
  checked,
  onChange,
}: {
  label: string;
  explanation: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <div className="flex items-center gap-3">
      <Switch checked={checked} onChange={onChange} label={label} />
      <div>
        <p className="text-sm font-medium">{label}</p>
        <p className="text-xs text-muted-foreground">{explanation}</p>
      </div>
    </div>
  );
}

function AudioCard() {
  const on = useAudioStore((s) => s.endProjectionOnAudioEnd);
  return (
    <Card label="Reprodução de Áudio">
      <div>
        <h3 className="text-base font-semibold">Reprodução de Áudio</h3>
        <p className="text-sm text-muted-foreground">Configurações da reprodução de áudio integrada.</p>
      </div>
      <SwitchRow
        label="Encerrar projeção ao fim do áudio"
        explanation="Fecha automaticamente a projeção quando o áudio do louvor terminar"
        checked={on}
        onChange={(value) => useAudioStore.getState().setEndProjectionOnAudioEnd(value)}
      />
    </Card>
  );
}

function UpdatesCard({ showSuccess }: { showSuccess: ShowSuccess }) {
  const status = useUpdateStore((s) => s.updateStatus);
  const version = useUpdateStore((s) => s.updateVersion);
  const progress = useUpdateStore((s) => s.updateProgress);
  const beta = useSettingsStore((s) => s.betaChannel);
  const { checkForUpdate } = useUpdater({ showSuccess });
  const line = updateStatusLine(status, version);
  const checking = status === "checking";
  return (
    <Card label="Atualizações do Orvalen">
      <div>
        <h3 className="text-base font-semibold">Atualizações do Orvalen</h3>
        <p className="text-sm text-muted-foreground">Mantenha seu sistema na versão mais recente.</p>
      </div>
      {line !== null ? (
        <p className="text-sm font-medium" data-testid="update-status">
          {line}
        </p>
      ) : progress ? (
        <div className="flex flex-col gap-1" data-testid="update-status">
          <div className="flex justify-between text-sm">
            <span>Progresso do Download</span>
            <span>{downloadPercent(progress.downloaded, progress.total)}%</span>
          </div>
          <div className="h-2 overflow-hidden rounded-full bg-muted">
            <div
              className="h-full bg-primary"
              style={{ width: `${progress.total > 0 ? Math.min(100, (progress.downloaded / progress.total) * 100) : 0}%` }}
            />
          </div>
        </div>
      ) : (
        <p className="text-sm text-muted-foreground" data-testid="update-status">
          {UPDATE_IDLE_LINE}
        </p>
      )}
      <div>
        <Button
          variant="primary"
          disabled={checking || progress !== null || status === "opening"}
          onClick={() => void checkForUpdate()}
        >
          {checking ? <LoaderCircle size={16} className="animate-spin" aria-hidden /> : <RefreshCw size={16} aria-hidden />}
          Verificar Agora
        </Button>
      </div>
      <SwitchRow
        label="Versões beta"
        explanation="Receba atualizações de cada nova versão em desenvolvimento, antes do lançamento estável. Pode conter instabilidades."
        checked={beta}
        onChange={(value) => useSettingsStore.getState().setBetaChannel(value)}
      />
    </Card>
  );
}
