import { useId, useMemo, useRef, useState } from "react";
import { Pencil, Trash2 } from "lucide-react";
import type { GalleryTag } from "../bridge";
import { Button, DialogFrame } from "../ui";
import { useGalleryStore } from "./galleryStore";
import { TAG_INPUT_MAX, galleryCounts, imageCountText, imagesWithTag } from "./model";
import { TagCreateForm } from "./TagCreateForm";

type RowForm = { id: number; kind: "rename" | "delete" } | null;

export interface TagManagerDialogProps {
  onClose: () => void;
  /** Opens with the focus in the creation field. */
  focusCreate?: boolean;
}

export function TagManagerDialog({ onClose, focusCreate = false }: TagManagerDialogProps) {
  const titleId = useId();
  const tags = useGalleryStore((s) => s.tags);
  const images = useGalleryStore((s) => s.galleryImages);
  const mutating = useGalleryStore((s) => s.mutating);
  const counts = useMemo(() => galleryCounts(images), [images]);
  const [form, setForm] = useState<RowForm>(null);
  const createRef = useRef<HTMLInputElement>(null);

  return (
    <DialogFrame
      titleId={titleId}
      title="Gerenciar tags"
      subtitle="Renomeie, exclua ou crie tags da galeria"
      onClose={onClose}
      initialFocusRef={focusCreate ? createRef : undefined}
    >
      {tags.length === 0 ? (
        <p className="mb-3 text-sm text-[hsl(var(--muted-foreground))]">Nenhuma tag ainda</p>
      ) : (
        <ul className="mb-3 flex max-h-[256px] flex-col gap-1 overflow-y-auto">
          {tags.map((tag) => (
            <li key={tag.id} className="rounded border border-[hsl(var(--border))] px-2 py-1.5 text-sm">
              {form?.id === tag.id && form.kind === "rename" ? (
                <RenameForm tag={tag} busy={mutating} onDone={() => setForm(null)} />
              ) : form?.id === tag.id && form.kind === "delete" ? (
                <div className="flex flex-col gap-2">
                  <p>
                    Excluir a tag &apos;{tag.name}&apos;? Ela será removida de{" "}
                    {imageCountText(imagesWithTag(images, tag.id))}. As imagens não são apagadas.
                  </p>
                  <div className="flex justify-end gap-2">
                    <Button onClick={() => setForm(null)}>Cancelar</Button>
                    <Button
                      variant="destructive"
                      disabled={mutating}
                      onClick={async () => {
                        await useGalleryStore.getState().deleteTag(tag.id);
                        setForm(null);
                      }}
                    >
                      Excluir
                    </Button>
                  </div>
                </div>
              ) : (
                <div className="flex items-center gap-2">
                  <span className="min-w-0 flex-1 truncate font-medium">{tag.name}</span>
                  <span className="text-xs text-[hsl(var(--muted-foreground))]">
                    {imageCountText(counts.byTag[tag.id] ?? 0)}
                  </span>
                  <button
                    type="button"
                    aria-label={`Renomear tag ${tag.name}`}
                    className="rounded p-1 opacity-70 hover:opacity-100"
                    onClick={() => setForm({ id: tag.id, kind: "rename" })}
                  >
                    <Pencil size={14} aria-hidden />
                  </button>
                  <button
                    type="button"
                    aria-label={`Excluir tag ${tag.name}`}
                    className="rounded p-1 opacity-70 hover:opacity-100"
                    onClick={() => setForm({ id: tag.id, kind: "delete" })}
                  >
                    <Trash2 size={14} aria-hidden />
                  </button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      <TagCreateForm
        placeholder="Nova tag"
        busy={mutating}
        inputRef={createRef}
        onCreate={(name) => useGalleryStore.getState().createTag(name)}
      />
    </DialogFrame>
  );
}

function RenameForm({ tag, busy, onDone }: { tag: GalleryTag; busy: boolean; onDone: () => void }) {
  const [name, setName] = useState(tag.name);
  const [error, setError] = useState<string | null>(null);
  return (
    <form
      className="flex flex-col gap-1"
      onSubmit={async (e) => {
        e.preventDefault();
        const result = await useGalleryStore.getState().renameTag(tag.id, name);
        if (result.ok) onDone();
        else setError(result.error);
      }}
    >
      <div className="flex gap-2">
        <input
          aria-label={`Novo nome da tag ${tag.name}`}
          maxLength={TAG_INPUT_MAX}
          value={name}
          autoFocus
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              onDone();
            }
          }}
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
          className="min-w-0 flex-1 rounded border border-[hsl(var(--border))] bg-transparent px-2 py-1 text-sm"
        />
        <Button type="submit" variant="primary" disabled={busy}>
          Salvar nome
        </Button>
        <Button onClick={onDone}>Cancelar renomeação</Button>
      </div>
      {error && (
        <p role="alert" className="text-xs text-[hsl(var(--destructive))]">
          {error}
        </p>
      )}
    </form>
  );
}
