// The import of a setlist of the songs service into the empty service list.
import { useState } from "react";
import { Download, X } from "lucide-react";
import { useSongStore } from "./songStore";
import { Button } from "../ui";
import { GuideHelpButton } from "../support";

/** `onNotFound` receives the titles the last import could not match (empty when it starts). */
export function SetlistImport({ onNotFound }: { onNotFound: (titles: string[]) => void }) {
  const [setlistId, setSetlistId] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  const run = async () => {
    setBusy(true);
    setFailed(false);
    onNotFound([]);
    try {
      const result = await useSongStore.getState().importSetlist(setlistId.trim());
      onNotFound(result.notFoundTitles);
      setSetlistId("");
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-2 px-1 py-2" data-testid="setlist-import">
      <div className="flex items-center gap-2">
        <h3 className="text-sm font-semibold">Importar Lista</h3>
        <GuideHelpButton section="culto" />
      </div>
      <p className="text-xs text-muted-foreground">Informe o ID da lista ou selecione os louvores acima</p>
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy && setlistId.trim() !== "") void run();
        }}
      >
        <input
          value={setlistId}
          onChange={(e) => {
            setSetlistId(e.target.value);
            setFailed(false);
          }}
          placeholder="ID da lista"
          aria-label="ID da lista"
          className="h-8 min-w-0 flex-1 rounded-md border border-input bg-background px-2 text-sm outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring"
        />
        <Button variant="primary" type="submit" disabled={busy || setlistId.trim() === ""}>
          <Download size={14} aria-hidden />
          {busy ? "Importando..." : "Importar"}
        </Button>
      </form>
      {failed && (
        <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-2 py-1.5 text-xs text-destructive">
          Erro ao importar lista. Verifique o ID.
        </p>
      )}
    </div>
  );
}

export function NotFoundTitles({ titles, onClose }: { titles: string[]; onClose: () => void }) {
  if (titles.length === 0) return null;
  return (
    <div role="status" className="relative mx-1 my-2 rounded-md border border-warning/50 bg-warning/10 px-3 py-2 text-xs" data-testid="not-found">
      <button type="button" aria-label="Fechar aviso" title="Fechar aviso" className="absolute right-1 top-1 rounded p-0.5 hover:bg-secondary" onClick={onClose}>
        <X size={14} aria-hidden />
      </button>
      <p className="font-semibold">Louvores não encontrados:</p>
      <ul className="mt-1 list-disc pl-4">
        {titles.map((title, i) => (
          <li key={i}>{title}</li>
        ))}
      </ul>
    </div>
  );
}
