// The service list of the songs tab ("Louvores do Culto") and of the Bible tab
// ("Textos Bíblicos"): reorder by dragging or by buttons, remove, select; the
// setlist import while the songs' list is empty.
import { useState, type DragEvent, type KeyboardEvent } from "react";
import { ChevronDown, ChevronUp, GripVertical, Plus, Trash } from "lucide-react";
import type { Song } from "../bridge";
import { songDisplayName } from "../projection";
import { useBibleStore, type BibleItem } from "../bible";
import { useSettingsStore } from "../settings";
import { useSongStore } from "./songStore";
import { selectSong } from "./controller";
import { AudioMark } from "./SongListRow";
import { NotFoundTitles, SetlistImport } from "./SetlistImport";
import { Button } from "../ui";

type Item = Song | BibleItem;
const isSong = (item: Item): item is Song => "id" in item;

export function ServiceList({
  activeTab,
  isCollapsed,
  onToggleCollapse,
  onSelectBibleVerse,
}: {
  activeTab: "songs" | "bible";
  isCollapsed: boolean;
  onToggleCollapse: () => void;
  onSelectBibleVerse: (item: BibleItem) => void;
}) {
  const bible = activeTab === "bible";
  const songs = useSongStore((s) => s.playlist);
  const texts = useBibleStore((s) => s.biblePlaylist);
  const selectedSongId = useSongStore((s) => s.selectedSong?.id ?? null);
  const showSongNumber = useSettingsStore((s) => s.showSongNumber);
  const items: Item[] = bible ? texts : songs;
  const title = bible ? "Textos Bíblicos" : "Louvores do Culto";

  const move = (from: number, to: number) =>
    bible ? useBibleStore.getState().moveSongInBiblePlaylist(from, to) : useSongStore.getState().moveSongInPlaylist(from, to);
  const remove = (index: number) =>
    bible ? useBibleStore.getState().removeFromBiblePlaylist(index) : useSongStore.getState().removeFromPlaylist(index);
  const select = (item: Item) => {
    if (isSong(item)) {
      selectSong(item);
    } else {
      onSelectBibleVerse(item);
    }
  };

  // Kept here, not in the import form: the form goes away once the import fills the list.
  const [notFound, setNotFound] = useState<string[]>([]);
  const [dragIndex, setDragIndex] = useState<number | null>(null);
  const [overIndex, setOverIndex] = useState<number | null>(null);
  const endDrag = () => {
    setDragIndex(null);
    setOverIndex(null);
  };

  const toggleKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onToggleCollapse();
    }
  };

  return (
    <section className={`flex flex-col border-t border-border pt-2 ${isCollapsed ? "" : "max-h-[45%] min-h-0"}`} aria-label={title}>
      <div
        role="button"
        tabIndex={0}
        aria-expanded={!isCollapsed}
        title={isCollapsed ? "Expandir" : "Recolher"}
        onClick={onToggleCollapse}
        onKeyDown={toggleKey}
        className="flex items-center gap-2 rounded-md px-1 py-1 text-sm font-semibold outline-none hover:bg-secondary focus-visible:ring-2 focus-visible:ring-ring"
      >
        {isCollapsed ? <ChevronDown size={16} aria-hidden /> : <ChevronUp size={16} aria-hidden />}
        <span>{title}</span>
        <span className="ml-auto rounded-full bg-secondary px-2 text-xs font-medium text-secondary-foreground" data-testid="service-count">
          {items.length}
        </span>
      </div>
      {!isCollapsed && (
        <div className="mt-1 min-h-0 overflow-y-auto">
          {items.length === 0 && bible && (
            <p className="px-2 py-3 text-xs text-muted-foreground">
              Duplo-clique ou clique no
              <Plus size={12} role="img" aria-label="+" className="mx-1 inline align-[-2px]" />
              para adicionar versículos.
            </p>
          )}
          {items.length === 0 && !bible && <SetlistImport onNotFound={setNotFound} />}
          {!bible && <NotFoundTitles titles={notFound} onClose={() => setNotFound([])} />}
          <ol data-testid="service-list">
            {items.map((item, index) => {
              const name = isSong(item) ? songDisplayName(item, showSongNumber) : item.title;
              const selected = isSong(item) && item.id === selectedSongId;
              const onDrop = (e: DragEvent) => {
                e.preventDefault();
                if (dragIndex !== null && dragIndex !== index) move(dragIndex, index);
                endDrag();
              };
              return (
                // Rows are keyed by position: a setlist may hold one song twice.
                <li
                  key={index}
                  tabIndex={0}
                  draggable
                  data-row={index}
                  aria-current={selected || undefined}
                  onClick={() => select(item)}
                  onKeyDown={(e) => {
                    if (e.target !== e.currentTarget) return;
                    if (e.key === "Enter" || e.key === " ") {
                      e.preventDefault();
                      select(item);
                    }
                  }}
                  onDragStart={(e) => {
                    e.dataTransfer.effectAllowed = "move";
                    e.dataTransfer.setData("text/plain", String(index));
                    setDragIndex(index);
                  }}
                  onDragOver={(e) => {
                    if (dragIndex === null) return;
                    e.preventDefault();
                    e.dataTransfer.dropEffect = "move";
                    if (overIndex !== index) setOverIndex(index);
                  }}
                  onDrop={onDrop}
                  onDragEnd={endDrag}
                  className={`group flex items-center gap-1.5 rounded-md border px-1.5 py-1.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                    dragIndex === index ? "opacity-40" : ""
                  } ${overIndex === index && dragIndex !== index ? "border-primary" : "border-transparent"} ${
                    selected ? "bg-primary/15" : "hover:bg-secondary"
                  }`}
                >
                  <GripVertical size={14} className="shrink-0 cursor-grab text-muted-foreground" aria-hidden />
                  <span className="w-6 shrink-0 text-right text-xs tabular-nums text-muted-foreground">{index + 1}.</span>
                  <span className="min-w-0 flex-1 truncate">{name}</span>
                  {isSong(item) && item.audioUrl && <AudioMark />}
                  <span className="flex shrink-0 opacity-0 group-hover:opacity-100 group-focus-within:opacity-100">
                    {index > 0 && (
                      <RowButton label={`Mover ${item.title} para cima`} onClick={() => move(index, index - 1)}>
                        <ChevronUp size={14} aria-hidden />
                      </RowButton>
                    )}
                    {index < items.length - 1 && (
                      <RowButton label={`Mover ${item.title} para baixo`} onClick={() => move(index, index + 1)}>
                        <ChevronDown size={14} aria-hidden />
                      </RowButton>
                    )}
                    <RowButton label={`Remover ${item.title} do culto`} onClick={() => remove(index)}>
                      <Trash size={14} aria-hidden />
                    </RowButton>
                  </span>
                </li>
              );
            })}
          </ol>
        </div>
      )}
    </section>
  );
}

function RowButton({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <Button
      variant="ghost"
      className="btn-icon"
      aria-label={label}
      title={label}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </Button>
  );
}
