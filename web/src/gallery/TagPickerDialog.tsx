import { useId, useState } from "react";
import { Plus } from "lucide-react";
import type { GalleryTag } from "../bridge";
import { Button, DialogFrame } from "../ui";
import type { TagSaveResult } from "./galleryStore";
import { TagCreateForm } from "./TagCreateForm";

export type TagPickerMode = "import" | "add" | "remove";

const TEXTS: Record<TagPickerMode, { title: string; subtitle: string; confirm: string; other: string }> = {
  import: {
    title: "Importar imagens",
    subtitle: "Escolha as tags das novas imagens (opcional)",
    confirm: "Importar",
    other: "Importar sem tag",
  },
  add: {
    title: "Adicionar tag",
    subtitle: "Escolha a tag para as imagens selecionadas",
    confirm: "Adicionar",
    other: "Cancelar",
  },
  remove: {
    title: "Remover tag",
    subtitle: "Escolha a tag a remover das imagens selecionadas",
    confirm: "Remover",
    other: "Cancelar",
  },
};

export interface TagPickerDialogProps {
  mode: TagPickerMode;
  tags: GalleryTag[];
  initialSelection?: number[];
  busy: boolean;
  onConfirm: (tagIds: number[]) => void;
  /** "Importar sem tag" in import mode; "Cancelar" elsewhere cancels. */
  onSkip?: () => void;
  onCancel: () => void;
  onCreateTag?: (name: string) => Promise<TagSaveResult>;
}

export function TagPickerDialog({
  mode,
  tags,
  initialSelection = [],
  busy,
  onConfirm,
  onSkip,
  onCancel,
  onCreateTag,
}: TagPickerDialogProps) {
  const titleId = useId();
  const texts = TEXTS[mode];
  const [chosen, setChosen] = useState<number[]>(initialSelection);
  const [creating, setCreating] = useState(false);
  // Tags created here show even before the caller's list catches up.
  const [created, setCreated] = useState<GalleryTag[]>([]);
  const shown = [...tags, ...created.filter((c) => !tags.some((t) => t.id === c.id))];
  const many = mode === "import";

  const toggle = (id: number) =>
    setChosen((old) => (many ? (old.includes(id) ? old.filter((x) => x !== id) : [...old, id]) : old.includes(id) ? [] : [id]));

  return (
    <DialogFrame titleId={titleId} title={texts.title} subtitle={texts.subtitle} onClose={onCancel}>
      {shown.length === 0 ? (
        <p className="mb-3 text-sm text-[hsl(var(--muted-foreground))]">
          {mode === "remove" ? "Nenhuma das imagens selecionadas tem tag." : "Nenhuma tag ainda. Crie uma abaixo."}
        </p>
      ) : (
        <div role="group" aria-label="Tags" className="mb-3 flex max-h-[160px] flex-wrap gap-2 overflow-y-auto">
          {shown.map((tag) => (
            <button
              key={tag.id}
              type="button"
              aria-pressed={chosen.includes(tag.id)}
              onClick={() => toggle(tag.id)}
              className={`rounded-full border px-3 py-1 text-sm ${
                chosen.includes(tag.id)
                  ? "border-[hsl(var(--primary))] bg-[hsl(var(--primary)/0.15)]"
                  : "border-[hsl(var(--border))]"
              }`}
            >
              {tag.name}
            </button>
          ))}
        </div>
      )}
      {mode !== "remove" && onCreateTag && (
        <div className="mb-3">
          {creating ? (
            <TagCreateForm
              placeholder="Nome da tag"
              busy={busy}
              autoFocus
              onEscape={() => setCreating(false)}
              onCreate={onCreateTag}
              onCreated={(tag) => {
                setCreated((old) => [...old, tag]);
                setChosen((old) => (many ? [...old, tag.id] : [tag.id]));
                setCreating(false);
              }}
            />
          ) : (
            <button
              type="button"
              onClick={() => setCreating(true)}
              className="flex items-center gap-1 rounded-full border border-dashed border-[hsl(var(--border))] px-3 py-1 text-sm"
            >
              <Plus size={14} aria-hidden /> Nova tag
            </button>
          )}
        </div>
      )}
      <div className="flex justify-end gap-2">
        <Button disabled={mode === "import" && busy} onClick={mode === "import" ? onSkip : onCancel}>
          {texts.other}
        </Button>
        <Button variant="primary" disabled={busy || chosen.length === 0} onClick={() => onConfirm(chosen)}>
          {texts.confirm}
        </Button>
      </div>
    </DialogFrame>
  );
}
