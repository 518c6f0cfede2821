import { useMemo } from "react";
import { isCurrentEntry, playlistEntries } from "./model";
import { useRemote } from "./RemoteProvider";
import { ListRow, SkeletonRows } from "./widgets";

export function PlaylistTab({ onPicked }: { onPicked: () => void }) {
  const { state, send } = useRemote();
  const snapshot = state.snapshot;
  const playlist = useMemo(() => playlistEntries(snapshot?.playlist), [snapshot?.playlist]);
  let body;
  if (!snapshot) body = <SkeletonRows count={5} />;
  else if (playlist.length === 0) {
    body = (
      <p className="py-8 text-center text-gray-300">A playlist está vazia. Adicione louvores no computador.</p>
    );
  } else {
    body = (
      <div className="flex flex-col gap-2">
        {playlist.map((entry, index) => {
          const current = isCurrentEntry(entry, snapshot.item);
          return (
            <ListRow
              key={`${entry.position}-${index}`}
              aria-current={current || undefined}
              onClick={() => {
                onPicked();
                void send("selectFromPlaylist", { position: entry.position });
              }}
            >
              <span className="w-8 shrink-0 text-right font-semibold text-accent">{index + 1}</span>
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate">{entry.title ?? ""}</span>
                <span className="truncate text-xs text-gray-400">{entry.collection ?? ""}</span>
              </span>
              {current && <span className="text-xs font-semibold text-accent">Na tela</span>}
            </ListRow>
          );
        })}
      </div>
    );
  }
  return <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">{body}</div>;
}
