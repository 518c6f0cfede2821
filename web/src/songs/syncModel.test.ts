import { describe, expect, it } from "vitest";
import { describeSyncError, formatLastSync, syncResultMessage } from "./syncModel";

describe("formatLastSync", () => {
  const now = Date.parse("2025-03-10T12:00:00.000Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  const rows: Array<[string | null, string]> = [
    [null, "Nunca atualizado"],
    ["", "Nunca atualizado"],
    ["ontem", "Nunca atualizado"],
    [ago(-5), "Nunca atualizado"],
    [ago(0), "há poucos segundos"],
    [ago(59), "há poucos segundos"],
    [ago(60), "há 1 minuto"],
    [ago(119), "há 1 minuto"],
    [ago(120), "há 2 minutos"],
    [ago(59 * 60 + 59), "há 59 minutos"],
    [ago(3600), "há 1 hora"],
    [ago(2 * 3600), "há 2 horas"],
    [ago(23 * 3600 + 3599), "há 23 horas"],
    [ago(25 * 3600), "há 1 dia"],
    [ago(49 * 3600), "há 2 dias"],
    ["2025-03-10T11:00:00Z", "há 1 hora"],
  ];
  it.each(rows)("%j → %s", (text, expected) => expect(formatLastSync(text, now)).toBe(expected));
});

describe("describeSyncError", () => {
  const rows: Array<[string, string]> = [
    ["Erro ao deserializar resposta: missing field `id`", "O servidor respondeu em um formato inesperado. Tente de novo em alguns minutos."],
    ["Erro ao conectar com API: error decoding response body", "O servidor respondeu em um formato inesperado. Tente de novo em alguns minutos."],
    ["API retornou status 503 Service Unavailable", "O servidor dos louvores está fora do ar no momento. Tente mais tarde."],
    ["API retornou status 404 Not Found", "O servidor recusou o pedido. Se continuar, avise o responsável pelo app."],
    ["Erro ao conectar com API: operation timed out", "Não foi possível falar com o servidor dos louvores. Verifique a internet e tente de novo."],
    ["error sending request for url", "Não foi possível falar com o servidor dos louvores. Verifique a internet e tente de novo."],
    ["Erro ao acessar banco: poisoned", "Não foi possível atualizar os louvores agora. Tente novamente."],
  ];
  it.each(rows)("%j", (text, expected) => expect(describeSyncError(text)).toBe(expected));
});

describe("syncResultMessage", () => {
  it.each([
    [{ added: 3, updated: 0, removed: 1 }, "Sincronização concluída: 3 adicionado(s), 1 removido(s)."],
    [{ added: 1, updated: 2, removed: 3 }, "Sincronização concluída: 1 adicionado(s), 2 atualizado(s), 3 removido(s)."],
    [{ added: 0, updated: 5, removed: 0 }, "Sincronização concluída: 5 atualizado(s)."],
    [{ added: 0, updated: 0, removed: 0 }, "Louvores já estão atualizados."],
  ])("%j", (counts, expected) => expect(syncResultMessage(counts)).toBe(expected));
});
