import { Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useFocusTrap } from "../slides";
import { CLICK_GUARD_MS, SEARCH_DEBOUNCE_MS, SONG_PAGE_SIZE, parseSongs, type SongHit } from "./model";
import { useControlsLocked, useRemote } from "./RemoteProvider";
import { LinkButton, ListRow, PRIMARY, SECONDARY, SkeletonRows } from "./widgets";

/** Swallows every click on the page for a moment, so the tap that confirmed lands nowhere else. */
export function swallowClicks(): void {
  const stop = (event: Event) => {
    event.stopPropagation();
    event.preventDefault();
  };
  document.addEventListener("click", stop, true);
  setTimeout(() => document.removeEventListener("click", stop, true), CLICK_GUARD_MS);
}

export interface ConfirmProjectDialogProps {
  song: SongHit;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmProjectDialog({ song, onConfirm, onCancel }: ConfirmProjectDialogProps) {
  const locked = useControlsLocked();
  const sheet = useRef<HTMLDivElement | null>(null);
  useFocusTrap(sheet, onCancel);
  return (
    <div className="fixed inset-0 z-40 flex items-end justify-center bg-black/60" onClick={onCancel}>
      <div
        ref={sheet}
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-project-title"
        onClick={(e) => e.stopPropagation()}
        className="mb-[env(safe-area-inset-bottom)] max-h-[85dvh] w-full max-w-[448px] overflow-y-auto rounded-t-2xl bg-surface p-5"
      >
        <h2 id="confirm-project-title" className="text-lg font-bold">
          {`Projetar '${song.title}'?`}
        </h2>
        {song.collection && <p className="mt-1 text-sm text-gray-400">{song.collection}</p>}
        <div className="mt-5 flex gap-2">
          <button type="button" onClick={onCancel} className={`h-12 flex-1 rounded-xl font-semibold ${SECONDARY}`}>
            Cancelar
          </button>
          <button
            type="button"
            disabled={locked}
            onClick={onConfirm}
            className={`h-12 flex-1 rounded-xl font-semibold ${PRIMARY}`}
          >
            Projetar
          </button>
        </div>
      </div>
    </div>
  );
}

type Status = "loading" | "error" | "ok";

export function SongsTab({ onPicked }: { onPicked: () => void }) {
  const { conn, state, send } = useRemote();
  const [text, setText] = useState("");
  const [status, setStatus] = useState<Status>("loading");
  const [results, setResults] = useState<SongHit[]>([]);
  const [shown, setShown] = useState(SONG_PAGE_SIZE);
  const [retries, setRetries] = useState(0);
  const [chosen, setChosen] = useState<SongHit | null>(null);
  const requests = useRef(0);
  const firstSearch = useRef(true);
  const active = state.phase !== "reconnecting";

  useEffect(() => {
    if (!active) return;
    const delay = firstSearch.current ? 0 : SEARCH_DEBOUNCE_MS;
    firstSearch.current = false;
    setStatus("loading");
    const timer = setTimeout(() => {
      const request = ++requests.current;
      void conn.search(text.trim()).then((reply) => {
        if (request !== requests.current) return;
        const songs = reply.status === "ok" ? parseSongs(reply.data) : null;
        if (songs) {
          setResults(songs);
          setShown(SONG_PAGE_SIZE);
          setStatus("ok");
        } else {
          setStatus("error");
        }
      });
    }, delay);
    return () => clearTimeout(timer);
  }, [conn, text, retries, active]);

  const confirm = () => {
    if (!chosen) return;
    const songId = chosen.id;
    swallowClicks();
    setChosen(null);
    onPicked();
    void send("projectSong", { songId });
  };

  const trimmed = text.trim();
  const numbered = results.some((song) => song.number !== null);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 px-3 pb-3">
      <div className="flex flex-col gap-1">
        <label htmlFor="song-search" className="text-xs text-gray-400">
          Buscar louvor
        </label>
        <div className="relative">
          <Search size={18} aria-hidden="true" className="absolute left-3 top-1/2 -translate-y-1/2 text-gray-400" />
          <input
            id="song-search"
            type="search"
            inputMode="search"
            enterKeyHint="search"
            autoComplete="off"
            value={text}
            onChange={(e) => setText(e.target.value)}
            className="h-12 w-full rounded-xl border border-white/10 bg-surface pl-10 pr-3"
          />
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto" data-song-results="">
        {status === "loading" && <SkeletonRows count={5} />}
        {status === "error" && (
          <div className="flex flex-col items-center gap-1 py-8 text-center text-gray-300">
            <p>Não foi possível buscar</p>
            <LinkButton
              onClick={() => {
                firstSearch.current = true;
                setRetries((n) => n + 1);
              }}
            >
              Tentar de novo
            </LinkButton>
          </div>
        )}
        {status === "ok" && results.length === 0 && (
          <div className="flex flex-col items-center gap-1 py-8 text-center text-gray-300">
            <p>{trimmed !== "" ? `Nenhum louvor para "${trimmed}"` : "Nenhum louvor"}</p>
            {text !== "" && <LinkButton onClick={() => setText("")}>Limpar busca</LinkButton>}
          </div>
        )}
        {status === "ok" && results.length > 0 && (
          <div className="flex flex-col gap-2">
            {results.slice(0, shown).map((song) => (
              <ListRow key={song.id} onClick={() => setChosen(song)}>
                {numbered && (
                  <span className="w-12 shrink-0 text-right font-semibold text-accent">{song.number ?? ""}</span>
                )}
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate">{song.title}</span>
                  <span className="truncate text-xs text-gray-400">{song.collection ?? ""}</span>
                </span>
              </ListRow>
            ))}
            {results.length > shown && (
              <LinkButton onClick={() => setShown((n) => n + SONG_PAGE_SIZE)}>Ver mais</LinkButton>
            )}
          </div>
        )}
      </div>
      {chosen && <ConfirmProjectDialog song={chosen} onConfirm={confirm} onCancel={() => setChosen(null)} />}
    </div>
  );
}
