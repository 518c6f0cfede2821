// Texts of the sync block: how long ago the library was updated, what a failed
// sync means for the operator, and what a finished one changed.
import { errorKind } from "../bridge";
import { parseTimestamp } from "./model";

export interface SyncCounts {
  updated: number;
  added: number;
  removed: number;
}

export function formatLastSync(text: string | null | undefined, now: number): string {
  const at = parseTimestamp(text);
  if (!Number.isFinite(at) || at > now) return "Nunca atualizado";
  const s = Math.floor((now - at) / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const d = Math.floor(h / 24);
  if (s < 60) return "há poucos segundos";
  if (m === 1) return "há 1 minuto";
  if (m < 60) return `há ${m} minutos`;
  if (h === 1) return "há 1 hora";
  if (h < 24) return `há ${h} horas`;
  if (d === 1) return "há 1 dia";
  return `há ${d} dias`;
}

const SYNC_ERROR_TEXT: Record<string, string> = {
  sync_decode: "O servidor respondeu em um formato inesperado. Tente de novo em alguns minutos.",
  sync_server: "O servidor dos louvores está fora do ar no momento. Tente mais tarde.",
  sync_client: "O servidor recusou o pedido. Se continuar, avise o responsável pelo app.",
  sync_connect: "Não foi possível falar com o servidor dos louvores. Verifique a internet e tente de novo.",
};

export function describeSyncError(text: string): string {
  return SYNC_ERROR_TEXT[errorKind(text)] ?? "Não foi possível atualizar os louvores agora. Tente novamente.";
}

export function syncResultMessage({ added, updated, removed }: SyncCounts): string {
  const parts: string[] = [];
  if (added) parts.push(`${added} adicionado(s)`);
  if (updated) parts.push(`${updated} atualizado(s)`);
  if (removed) parts.push(`${removed} removido(s)`);
  return parts.length === 0 ? "Louvores já estão atualizados." : `Sincronização concluída: ${parts.join(", ")}.`;
}
