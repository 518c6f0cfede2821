// The "Editar" tab: its own song list on the left, the form on the right.
import { useCallback } from "react";
import { Plus, Save, X } from "lucide-react";
import type { Song } from "../bridge";
import { songDisplayName } from "../projection";
import { useSongStore } from "./songStore";
import { EDITOR_COLLECTIONS, isColetaneaCollection } from "./model";
import { CategoryButtons, SearchBox } from "./SearchBox";
import { themeNameOf } from "./SongListRow";
import { useDebouncedSearch } from "./useDebouncedSearch";
import { usePagedVirtualList, VirtualRows } from "./PagedVirtualList";
import type { SongEditorState } from "./useSongEditor";
import { Button } from "../ui";
import { GuideHelpButton } from "../support";

const LYRICS_PLACEHOLDER =
  "Cole a letra aqui...\n\nSepare estrofes com uma linha em branco.\nCada bloco separado será uma cena na projeção.";

export function SongEditor({ editor }: { editor: SongEditorState }) {
  const editing = editor.editingSongId !== null;
  const lockedCollection = editing && isColetaneaCollection(editor.editorCollection);
  const canSave = editor.editorTitle.trim() !== "" && editor.editorContent.trim() !== "";

  return (
    <div className="flex h-full min-h-0 flex-1">
      <EditorSongList editor={editor} />
      <form
        className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto p-6"
        onSubmit={(e) => {
          e.preventDefault();
          if (canSave) void editor.handleSave();
        }}
      >
        <header className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <h2 className="text-xl font-semibold">{editing ? "Editar Louvor" : "Adicionar Louvor"}</h2>
            <p className="text-sm text-muted-foreground">
              {editing ? `Editando: ${editor.editingSongTitle ?? ""}` : "Adicione um novo louvor à sua biblioteca."}
            </p>
          </div>
          <GuideHelpButton section="editar" />
          {editing && (
            <Button variant="ghost" className="btn-icon" aria-label="Fechar editor" title="Fechar editor" onClick={editor.resetForm}>
              <X size={18} aria-hidden />
            </Button>
          )}
        </header>

        <div className="flex flex-wrap gap-4">
          <label className={`flex min-w-[240px] flex-col gap-1 ${lockedCollection ? "w-full" : "flex-1"}`}>
            <span className="text-sm font-medium">Título</span>
            <input
              value={editor.editorTitle}
              onChange={(e) => editor.setEditorTitle(e.target.value)}
              placeholder="123 - Grande é o Senhor"
              autoComplete="off"
              spellCheck={false}
              className="h-10 rounded-md border border-input bg-background px-3 text-sm uppercase outline-none placeholder:normal-case placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring"
            />
            {editor.editingThemeName && <span className="text-xs text-muted-foreground">{editor.editingThemeName}</span>}
          </label>
          {!lockedCollection && (
            <fieldset className="flex flex-col gap-1">
              <legend className="mb-1 text-sm font-medium">Coleção</legend>
              <div className="flex gap-1">
                {EDITOR_COLLECTIONS.map((name) => (
                  <button
                    key={name}
                    type="button"
                    aria-pressed={editor.editorCollection === name}
                    onClick={() => editor.setEditorCollection(name)}
                    className={`h-10 rounded-md border px-4 text-sm font-medium ${
                      editor.editorCollection === name
                        ? "border-primary bg-primary text-primary-foreground"
                        : "border-border bg-card hover:bg-secondary"
                    }`}
                  >
                    {name}
                  </button>
                ))}
              </div>
            </fieldset>
          )}
        </div>

        <label className="flex flex-1 flex-col gap-1">
          <span className="text-sm font-medium">Letra do Louvor</span>
          <textarea
            value={editor.editorContent}
            onChange={(e) => editor.setEditorContent(e.target.value)}
            placeholder={LYRICS_PLACEHOLDER}
            spellCheck={false}
            className="min-h-[400px] flex-1 resize-y rounded-md border border-input bg-background p-3 font-mono text-sm uppercase leading-relaxed outline-none placeholder:normal-case placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring"
          />
        </label>

        <div className="flex justify-end gap-2">
          {editing && (
            <Button onClick={editor.resetForm}>
              Cancelar
            </Button>
          )}
          <Button variant="primary" type="submit" disabled={!canSave || editor.isSaving}>
            <Save size={16} aria-hidden />
            {editing ? "Salvar Alterações" : "Adicionar Louvor"}
          </Button>
        </div>
      </form>
    </div>
  );
}

function EditorSongList({ editor }: { editor: SongEditorState }) {
  const results = useSongStore((s) => s.editorSearchResults);
  const total = useSongStore((s) => s.editorSearchTotalCount);
  const hasMore = useSongStore((s) => s.editorSearchHasMore);
  const loadingMore = useSongStore((s) => s.editorIsLoadingMore);
  const { searchEditQuery, selectedEditCategory, editingSongId } = editor;

  useDebouncedSearch((q, c) => void useSongStore.getState().searchEditorSongs(q, c), searchEditQuery, selectedEditCategory);

  const { scrollRef, virtualizer } = usePagedVirtualList({
    count: results.length + (hasMore ? 1 : 0),
    estimateSize: () => 60,
    lastContentIndex: results.length - 1,
    canLoadMore: hasMore && !loadingMore,
    loadMore: () => void useSongStore.getState().loadMoreEditorSongs(),
  });

  const select = useCallback((song: Song) => editor.selectSongForEditing(song), [editor.selectSongForEditing]);

  return (
    <aside className="flex w-[300px] shrink-0 flex-col gap-2 border-r border-border bg-card p-3" aria-label="Louvores para editar">
      <div className="flex items-baseline justify-between gap-2">
        <h2 className="text-base font-semibold">Editar Louvor</h2>
        <span className="text-xs text-muted-foreground">{total} resultado(s)</span>
      </div>
      <SearchBox value={searchEditQuery} onChange={editor.setSearchEditQuery} placeholder="Buscar para editar..." label="Buscar louvor para editar" />
      <CategoryButtons selected={selectedEditCategory} onSelect={editor.setSelectedEditCategory} />
      {results.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">Nenhum louvor encontrado</p>
      ) : (
        <VirtualRows scrollRef={scrollRef} virtualizer={virtualizer} testId="editor-list">
          {(index) => {
            const song = results[index];
            if (!song) return <p className="px-2 py-2 text-xs text-muted-foreground">Carregando...</p>;
            return (
              <button
                type="button"
                role="listitem"
                aria-current={song.id === editingSongId || undefined}
                onClick={() => select(song)}
                className={`flex w-full flex-col items-start rounded-md px-2 py-1.5 text-left text-sm ${
                  song.id === editingSongId ? "bg-primary/15" : "hover:bg-secondary"
                }`}
              >
                <span className="w-full truncate font-medium">{songDisplayName(song, true)}</span>
                <span className="w-full truncate text-xs text-muted-foreground">
                  {[song.collection, themeNameOf(song)].filter(Boolean).join(" · ")}
                </span>
              </button>
            );
          }}
        </VirtualRows>
      )}
      {editingSongId !== null && (
        <Button onClick={editor.resetForm}>
          <Plus size={16} aria-hidden />
          Novo Louvor
        </Button>
      )}
    </aside>
  );
}
