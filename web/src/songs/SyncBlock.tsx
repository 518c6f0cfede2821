// The sync block of the settings screen: automatic updates, the manual update
// with its result, and how long ago the library was updated.
import { useEffect, useState } from "react";
import { LoaderCircle, RefreshCw, TriangleAlert } from "lucide-react";
import { useSyncStore } from "./syncStore";
import { describeSyncError, formatLastSync, syncResultMessage } from "./syncModel";
import { useSongSync } from "./useSongSync";
import { Button, Switch } from "../ui";

const MINUTE_MS = 60_000;
export const SYNC_TOAST_MS = 4000;

/** The time of the last render caused by `since` changing or by the minute passing, while `since` is set. */
function useMinuteClock(since: string | null): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!since) return;
    const timer = setInterval(() => setTick((t) => t + 1), MINUTE_MS);
    return () => clearInterval(timer);
  }, [since]);
  // Read at render: a new `since` is never compared with an older clock.
  void tick;
  return Date.now();
}

export function SyncBlock({ showSuccess }: { showSuccess: (message: string, durationMs?: number) => void }) {
  const { syncNow, isSyncing, lastSyncAt, isOnline } = useSongSync();
  const autoSyncEnabled = useSyncStore((s) => s.autoSyncEnabled);
  const [error, setError] = useState<string | null>(null);
  const now = useMinuteClock(lastSyncAt);

  useEffect(() => {
    if (lastSyncAt) setError(null);
  }, [lastSyncAt]);

  const runSync = async () => {
    const outcome = await syncNow();
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setError(null);
    showSuccess(syncResultMessage(outcome.result), SYNC_TOAST_MS);
  };

  return (
    <section className="flex flex-col gap-3 rounded-xl border border-border bg-card p-5" aria-labelledby="sync-heading" data-testid="sync-block">
      <div>
        <h3 id="sync-heading" className="text-base font-semibold">
          Atualização de Louvores
        </h3>
        <p className="text-sm text-muted-foreground">Sincronize os louvores com a base do Orvalen.</p>
      </div>
      <div className="flex items-center gap-3">
        <Switch
          checked={autoSyncEnabled}
          label="Permitir atualizações automáticas"
          onChange={(on) => useSyncStore.getState().setAutoSyncEnabled(on)}
        />
        <div>
          <p className="text-sm font-medium">Permitir atualizações automáticas</p>
          <p className="text-xs text-muted-foreground">Sincroniza ao abrir o app e ao reconectar.</p>
        </div>
      </div>
      {!isOnline && <p className="text-sm text-warning-foreground dark:text-warning">Enquanto offline não é possível atualizar os louvores.</p>}
      {isOnline && error !== null && (
        <div role="alert" className="flex gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm">
          <TriangleAlert size={16} className="mt-0.5 shrink-0 text-destructive" aria-hidden />
          <div>
            <p>{describeSyncError(error)}</p>
            <p className="text-xs text-muted-foreground">Os louvores já baixados continuam disponíveis.</p>
          </div>
        </div>
      )}
      <div className="flex items-center gap-3">
        <Button variant="primary" disabled={isSyncing || !isOnline} onClick={() => void runSync()}>
          {isSyncing ? <LoaderCircle size={16} className="animate-spin" aria-hidden /> : <RefreshCw size={16} aria-hidden />}
          Atualizar agora
        </Button>
        <span className="text-xs text-muted-foreground" data-testid="last-sync">
          {formatLastSync(lastSyncAt, now)}
        </span>
      </div>
    </section>
  );
}
