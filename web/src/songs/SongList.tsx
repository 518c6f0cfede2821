// The songs tab's search: box, categories, count, the "Novo" group and the
// virtualised result list that loads the next page at its end.
import { useCallback, useEffect, useMemo } from "react";
import type { Song } from "../bridge";
import { useSettingsStore } from "../settings";
import { useSongStore } from "./songStore";
import { selectSong } from "./controller";
import { songCountText, splitNewSongs } from "./model";
import { CategoryButtons, SearchBox } from "./SearchBox";
import { SongListRow } from "./SongListRow";
import { usePagedVirtualList, VirtualRows } from "./PagedVirtualList";
import { useDebouncedSearch } from "./useDebouncedSearch";

type Entry =
  | { kind: "header"; count: number }
  | { kind: "divider" }
  | { kind: "song"; song: Song; position: number; isNew: boolean; isLastRegular: boolean }
  | { kind: "loading" };

const ROW_HEIGHT = 52;

export function SongList() {
  const searchQuery = useSongStore((s) => s.searchQuery);
  const appliedSearchQuery = useSongStore((s) => s.appliedSearchQuery);
  const selectedCategory = useSongStore((s) => s.selectedCategory);
  const searchResults = useSongStore((s) => s.searchResults);
  const searchTotalCount = useSongStore((s) => s.searchTotalCount);
  const searchHasMore = useSongStore((s) => s.searchHasMore);
  const isLoadingMore = useSongStore((s) => s.isLoadingMore);
  const selectedSongId = useSongStore((s) => s.selectedSong?.id ?? null);
  const showSongNumber = useSettingsStore((s) => s.showSongNumber);

  useDebouncedSearch((q, c) => void useSongStore.getState().searchSongs(q, c), searchQuery, selectedCategory);

  const entries = useMemo<Entry[]>(() => {
    const { fresh, regular } = splitNewSongs(searchResults, searchQuery, selectedCategory, Date.now());
    const out: Entry[] = [];
    if (fresh.length > 0) {
      out.push({ kind: "header", count: fresh.length });
      fresh.forEach((song, i) => out.push({ kind: "song", song, position: i + 1, isNew: true, isLastRegular: false }));
      out.push({ kind: "divider" });
    }
    regular.forEach((song, i) =>
      out.push({ kind: "song", song, position: fresh.length + i + 1, isNew: false, isLastRegular: i === regular.length - 1 }),
    );
    if (searchHasMore) out.push({ kind: "loading" });
    return out;
  }, [searchResults, searchQuery, selectedCategory, searchHasMore]);

  const { scrollRef, virtualizer } = usePagedVirtualList({
    count: entries.length,
    estimateSize: (i) => (entries[i]?.kind === "song" ? ROW_HEIGHT : entries[i]?.kind === "divider" ? 9 : 32),
    lastContentIndex: entries.findLastIndex((e) => e.kind === "song" && e.isLastRegular),
    canLoadMore: searchHasMore && !isLoadingMore,
    loadMore: () => void useSongStore.getState().loadMoreSongs(),
  });

  useEffect(() => {
    virtualizer.scrollToOffset(0);
  }, [appliedSearchQuery, selectedCategory]);

  const onAdd = useCallback((song: Song) => useSongStore.getState().addToPlaylist(song), []);

  return (
    <section className="flex min-h-0 flex-1 flex-col gap-2" aria-label="Louvores">
      <SearchBox
        value={searchQuery}
        onChange={(text) => useSongStore.getState().setSearchQuery(text)}
        placeholder="Buscar louvor..."
        label="Buscar louvor"
      />
      <CategoryButtons selected={selectedCategory} onSelect={(c) => useSongStore.getState().setSelectedCategory(c)} />
      <p className="text-xs text-muted-foreground" data-testid="song-count">
        {songCountText(searchResults.length, searchTotalCount)}
      </p>
      {searchResults.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">Nenhum louvor encontrado.</p>
      ) : (
        <VirtualRows scrollRef={scrollRef} virtualizer={virtualizer} testId="song-list">
          {(index) => {
            const entry = entries[index];
            switch (entry.kind) {
              case "header":
                return (
                  <div className="flex items-center gap-2 px-2 py-1.5 text-xs font-semibold uppercase tracking-wide text-accent">
                    <span>Novo</span>
                    <span className="rounded-full bg-accent/15 px-1.5 text-[10px]">{entry.count}</span>
                  </div>
                );
              case "divider":
                return <hr className="my-1 border-border" />;
              case "loading":
                return <p className="px-2 py-2 text-xs text-muted-foreground">Carregando…</p>;
              case "song":
                return (
                  <SongListRow
                    song={entry.song}
                    position={entry.position}
                    isSelected={entry.song.id === selectedSongId}
                    isNew={entry.isNew}
                    query={appliedSearchQuery}
                    showSongNumber={showSongNumber}
                    onSelect={selectSong}
                    onAdd={onAdd}
                  />
                );
            }
          }}
        </VirtualRows>
      )}
    </section>
  );
}
