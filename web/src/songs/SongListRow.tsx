// One song of the result list: a click selects it after the double-click wait,
// a double click puts it on the service list, Enter or Space selects at once.
import { memo, type KeyboardEvent } from "react";
import { Music, Plus } from "lucide-react";
import type { Song } from "../bridge";
import { highlightInText, songDisplayName } from "../projection";
import { Button, TruncatedLabel, useClickOrDoubleClick } from "../ui";

export interface SongListRowProps {
  song: Song;
  position: number;
  isSelected: boolean;
  isNew: boolean;
  query: string;
  showSongNumber: boolean;
  onSelect: (song: Song) => void;
  onAdd: (song: Song) => void;
}

export const themeNameOf = (song: Pick<Song, "themeName">) =>
  song.themeName && song.themeName !== "-" ? song.themeName : null;

/** The display name with the query's words marked; escaped text and the mark element only. */
export function HighlightedName({ name, query }: { name: string; query: string }) {
  if (query.trim() === "") return <>{name}</>;
  return <span dangerouslySetInnerHTML={{ __html: highlightInText(name, query) }} />;
}

export function AudioMark() {
  return (
    <span role="img" aria-label="Possui áudio" title="Possui áudio" className="inline-flex shrink-0 text-info">
      <Music size={14} aria-hidden />
    </span>
  );
}

export const SongListRow = memo(function SongListRow({
  song,
  position,
  isSelected,
  isNew,
  query,
  showSongNumber,
  onSelect,
  onAdd,
}: SongListRowProps) {
  const click = useClickOrDoubleClick(
    () => onSelect(song),
    () => onAdd(song),
  );
  const name = songDisplayName(song, showSongNumber);
  const theme = themeNameOf(song);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSelect(song);
    }
  };
  return (
    <div
      role="listitem"
      tabIndex={0}
      data-song-id={song.id}
      aria-current={isSelected || undefined}
      onClick={click}
      onKeyDown={onKeyDown}
      className={`group flex h-full items-center gap-2 rounded-md border-l-4 px-2 py-1.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring ${
        isNew ? "border-l-accent" : "border-l-transparent"
      } ${isSelected ? "bg-primary/15 text-foreground" : "hover:bg-secondary"}`}
    >
      <span className="w-8 shrink-0 text-right text-xs tabular-nums text-muted-foreground">{position}.</span>
      <span className="min-w-0 flex-1">
        <TruncatedLabel label={name} className="font-medium">
          <HighlightedName name={name} query={query} />
        </TruncatedLabel>
        {theme && <span className="block truncate text-xs text-muted-foreground">{theme}</span>}
      </span>
      {song.audioUrl && <AudioMark />}
      <Button
        variant="ghost"
        className="btn-icon opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus-visible:opacity-100"
        aria-label="Adicionar ao Culto"
        title="Adicionar ao Culto"
        onClick={(e) => {
          e.stopPropagation();
          onAdd(song);
        }}
      >
        <Plus size={16} aria-hidden />
      </Button>
    </div>
  );
});
