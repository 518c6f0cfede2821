// The gallery's left column: import, filters, selection and the image grid.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { Check, Loader2, Tags, Upload } from "lucide-react";
import { useMeasuredSize } from "../projection";
import { Button } from "../ui";
import { GalleryImage } from "./GalleryImage";
import { useGalleryStore } from "./galleryStore";
import {
  galleryCounts,
  imageCountText,
  matchesFilter,
  selectedCountText,
  tagCountBadge,
  tagsOfSelection,
  type GalleryFilter,
} from "./model";
import { TagManagerDialog } from "./TagManagerDialog";
import { TagPickerDialog } from "./TagPickerDialog";
import { VirtualGrid } from "./VirtualGrid";

const MUTED = "text-[hsl(var(--muted-foreground))]";
const store = () => useGalleryStore.getState();

export function GallerySidebar() {
  const images = useGalleryStore((s) => s.galleryImages);
  const tags = useGalleryStore((s) => s.tags);
  const filter = useGalleryStore((s) => s.activeFilter);
  const loading = useGalleryStore((s) => s.galleryLoading);
  const importing = useGalleryStore((s) => s.importingImages);
  const mutating = useGalleryStore((s) => s.mutating);
  const selectionMode = useGalleryStore((s) => s.selectionMode);
  const selected = useGalleryStore((s) => s.selectedFilenames);
  const pendingImport = useGalleryStore((s) => s.pendingImportPaths);
  const [manager, setManager] = useState<null | { focusCreate: boolean }>(null);
  const [picker, setPicker] = useState<null | "add" | "remove">(null);

  useEffect(() => {
    void store().loadGalleryImages();
    return () => store().setSelectionMode(false);
  }, []);

  const counts = useMemo(() => galleryCounts(images), [images]);
  const shown = useMemo(() => images.filter((i) => matchesFilter(i, filter)), [images, filter]);
  const selectedTags = useMemo(() => tagsOfSelection(images, selected, tags), [images, selected, tags]);
  const importDisabled = importing || selectionMode || mutating;
  const filterTag = typeof filter === "number" ? tags.find((t) => t.id === filter) : undefined;

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3" data-testid="gallery-sidebar">
      <Button variant="primary" disabled={importDisabled} onClick={() => void store().importImages()}>
        {importing ? (
          <>
            <Loader2 size={16} className="animate-spin" aria-hidden /> Importando...
          </>
        ) : (
          <>
            <Upload size={16} aria-hidden /> Importar Imagens
          </>
        )}
      </Button>

      <div className="flex gap-2">
        <Button
          aria-pressed={filter === "archived"}
          aria-label={`Arquivadas, ${imageCountText(counts.archived)}`}
          onClick={() => store().setActiveFilter("archived")}
          className={filter === "archived" ? PRESSED : ""}
        >
          Arquivadas · {counts.archived}
        </Button>
        <Button
          aria-pressed={selectionMode}
          onClick={() => store().setSelectionMode(!selectionMode)}
          className={selectionMode ? PRESSED : ""}
        >
          Selecionar
        </Button>
        <Button aria-label="Gerenciar tags" title="Gerenciar tags" onClick={() => setManager({ focusCreate: false })}>
          <Tags size={16} aria-hidden />
        </Button>
      </div>

      <FilterChips>
        <Chip text="Todas" count={counts.all} pressed={filter === "all"} onClick={() => store().setActiveFilter("all")} />
        {tags.map((tag) => (
          <Chip
            key={tag.id}
            text={tag.name}
            count={counts.byTag[tag.id] ?? 0}
            pressed={filter === tag.id}
            onClick={() => store().setActiveFilter(tag.id)}
          />
        ))}
        {tags.length === 0 && (
          <button
            type="button"
            className="rounded-full border border-dashed border-[hsl(var(--border))] px-3 py-1 text-xs"
            onClick={() => setManager({ focusCreate: true })}
          >
            Criar tag
          </button>
        )}
      </FilterChips>

      {loading ? (
        <div className="grid grid-cols-2 gap-2">
          {Array.from({ length: 6 }, (_, i) => (
            <div
              key={i}
              role="status"
              aria-label="Carregando imagens"
              className="aspect-square animate-pulse rounded bg-[hsl(var(--muted-foreground)/0.2)]"
            />
          ))}
        </div>
      ) : shown.length === 0 && !importing ? (
        <EmptyGrid
          filter={filter}
          tagName={filterTag?.name ?? ""}
          allArchived={images.length > 0}
          importDisabled={importDisabled}
        />
      ) : (
        <ImageGrid importing={importing} images={shown} />
      )}

      {selectionMode && selected.length > 0 && (
        <div className="flex flex-wrap items-center gap-2 border-t border-[hsl(var(--border))] pt-2 text-sm" data-testid="bulk-bar">
          <span className="font-medium">{selectedCountText(selected.length)}</span>
          <Button disabled={mutating} onClick={() => setPicker("add")}>
            Adicionar tag
          </Button>
          <Button disabled={mutating || selectedTags.length === 0} onClick={() => setPicker("remove")}>
            Remover tag
          </Button>
          <Button disabled={mutating} onClick={() => void store().archiveSelected(filter !== "archived")}>
            {filter === "archived" ? "Desarquivar" : "Arquivar"}
          </Button>
        </div>
      )}

      {pendingImport && (
        <TagPickerDialog
          mode="import"
          tags={tags}
          initialSelection={typeof filter === "number" && filterTag ? [filter] : []}
          busy={mutating}
          onConfirm={(ids) => void store().confirmImport(ids)}
          onSkip={() => void store().confirmImport([])}
          onCancel={() => store().cancelImport()}
          onCreateTag={(name) => store().createTag(name)}
        />
      )}
      {picker && (
        <TagPickerDialog
          mode={picker}
          tags={picker === "add" ? tags : selectedTags}
          busy={mutating}
          onConfirm={([id]) => {
            setPicker(null);
            void (picker === "add" ? store().addTagToSelected(id) : store().removeTagFromSelected(id));
          }}
          onCancel={() => setPicker(null)}
          onCreateTag={picker === "add" ? (name) => store().createTag(name) : undefined}
        />
      )}
      {manager && <TagManagerDialog focusCreate={manager.focusCreate} onClose={() => setManager(null)} />}
    </div>
  );
}

const PRESSED = "border-[hsl(var(--primary))] bg-[hsl(var(--primary)/0.15)]";

function Chip({ text, count, pressed, onClick }: { text: string; count: number; pressed: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      aria-label={`${text}, ${imageCountText(count)}`}
      onClick={onClick}
      className={`rounded-full border px-3 py-1 text-xs ${pressed ? PRESSED : "border-[hsl(var(--border))]"}`}
    >
      {text} · {count}
    </button>
  );
}

/** Wrapped chips, scrolling past 156 px, with a fade while more than a pixel remains below. */
function FilterChips({ children }: { children: ReactNode }) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const [more, setMore] = useState(false);
  useEffect(() => {
    if (!element) return;
    const update = () => setMore(element.scrollHeight - element.scrollTop - element.clientHeight > 1);
    update();
    element.addEventListener("scroll", update);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    observer?.observe(element);
    for (const child of element.children) observer?.observe(child);
    return () => {
      element.removeEventListener("scroll", update);
      observer?.disconnect();
    };
  }, [element, children]);
  return (
    <div className="relative">
      <div ref={setElement} className="flex max-h-[156px] flex-wrap gap-2 overflow-y-auto" data-testid="filter-chips">
        {children}
      </div>
      {more && (
        <div className="pointer-events-none absolute inset-x-0 bottom-0 h-6 bg-gradient-to-t from-[hsl(var(--background))] to-transparent" />
      )}
    </div>
  );
}

function EmptyGrid({
  filter,
  tagName,
  allArchived,
  importDisabled,
}: {
  filter: GalleryFilter;
  tagName: string;
  allArchived: boolean;
  importDisabled: boolean;
}) {
  const link = "text-sm text-[hsl(var(--primary))] underline disabled:opacity-50";
  let title: string;
  let hint: string;
  let actions: ReactNode = null;
  if (filter === "archived") {
    title = "Nada arquivado";
    hint = "Arquivar tira a imagem da lista sem apagar. Ela fica aqui.";
  } else if (typeof filter === "number") {
    title = `Nenhuma imagem em “${tagName}”`;
    hint = "Use Selecionar para adicionar imagens a esta tag.";
    actions = (
      <>
        <button type="button" className={link} onClick={() => store().setActiveFilter("all")}>
          Ver todas
        </button>
        <button type="button" className={link} disabled={importDisabled} onClick={() => void store().importImages()}>
          Importar com “{tagName}”
        </button>
      </>
    );
  } else if (allArchived) {
    title = "Todas as imagens estão arquivadas";
    hint = "Desarquive uma imagem ou importe novas";
    actions = (
      <button type="button" className={link} onClick={() => store().setActiveFilter("archived")}>
        Ver arquivadas
      </button>
    );
  } else {
    title = "Nenhuma imagem importada";
    hint = "Importe imagens para projetá-las";
    actions = (
      <Button disabled={importDisabled} onClick={() => void store().importImages()}>
        Importar
      </Button>
    );
  }
  return (
    <div className="flex flex-col items-center gap-2 py-8 text-center" data-testid="gallery-empty">
      <p className="text-sm font-medium">{title}</p>
      <p className={`text-xs ${MUTED}`}>{hint}</p>
      {actions && <div className="flex flex-wrap justify-center gap-3">{actions}</div>}
    </div>
  );
}

function ImageGrid({ images, importing }: { images: ReturnType<typeof store>["galleryImages"]; importing: boolean }) {
  const selectionMode = useGalleryStore((s) => s.selectionMode);
  const selectedNames = useGalleryStore((s) => s.selectedFilenames);
  const selectedImage = useGalleryStore((s) => s.selectedImage);
  const [setBox, box] = useMeasuredSize();
  const ticked = useMemo(() => new Set(selectedNames), [selectedNames]);
  const cells = importing ? [...images, null, null] : images;

  return (
    <div ref={setBox} className="min-h-0 flex-1" data-testid="gallery-grid">
      <VirtualGrid
        items={cells}
        width={box?.width ?? 0}
        height={box?.height ?? 0}
        keyOf={(image, i) => image?.filename ?? `importing-${i}`}
        render={(image) => {
          if (!image) {
            return (
              <div className="flex aspect-square items-center justify-center rounded bg-[hsl(var(--muted-foreground)/0.15)]">
                <Loader2 size={20} className="animate-spin" aria-hidden />
              </div>
            );
          }
          const label = `Selecionar ${image.filename}`;
          const thumb = <GalleryImage path={image.path} alt={image.filename} className="h-full w-full object-cover" thumbnail />;
          if (selectionMode) {
            const on = ticked.has(image.filename);
            return (
              <button
                type="button"
                role="checkbox"
                aria-checked={on}
                aria-label={label}
                onClick={() => store().toggleSelected(image.filename)}
                className={`relative block aspect-square w-full overflow-hidden rounded border-2 ${
                  on ? "border-[hsl(var(--primary))]" : "border-transparent"
                }`}
              >
                {thumb}
                <span
                  className={`absolute top-1 left-1 flex h-5 w-5 items-center justify-center rounded border ${
                    on ? "border-[hsl(var(--primary))] bg-[hsl(var(--primary))]" : "border-white bg-black/40"
                  }`}
                  aria-hidden
                >
                  {on && <Check size={12} className="text-[hsl(var(--primary-foreground))]" />}
                </span>
                <span className="absolute right-1 bottom-1 rounded bg-black/60 px-1.5 py-0.5 text-[10px] text-white" data-testid="tag-badge">
                  {tagCountBadge(image.tag_ids.length)}
                </span>
              </button>
            );
          }
          const current = selectedImage?.filename === image.filename;
          return (
            <button
              type="button"
              aria-label={label}
              aria-current={current || undefined}
              onClick={() => store().setSelectedImage(image)}
              className={`block aspect-square w-full overflow-hidden rounded border-2 transition-transform ${
                current ? "scale-95 border-[hsl(var(--primary))]" : "border-transparent"
              }`}
            >
              {thumb}
            </button>
          );
        }}
      />
    </div>
  );
}
