// The gallery's right column: the monitor choice and projection buttons, the
// image shown large, the slideshow of a tag, the image's tags and its footer.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { Archive, ArchiveRestore, Play, Plus, Snowflake, Square, Trash2, X } from "lucide-react";
import { useBridgeEvent, type ImageInfo } from "../bridge";
import { closeEndsProjection, fitFrame, MonitorPicker, useMeasuredSize, useMonitors, useProjectionStore } from "../projection";
import { Button, DialogFrame, Toast } from "../ui";
import { confirmDeleteImage, projectSelectedImage, stopGalleryProjection, toggleGalleryFreeze } from "./controller";
import { GalleryImage } from "./GalleryImage";
import { useGalleryStore } from "./galleryStore";
import { DELETE_TOAST_MS, formatSize } from "./model";
import { SlideshowPanel } from "./SlideshowPanel";
import { useSlideshowStore } from "./slideshowStore";
import { resolveSlideshowImages } from "./slideshowModel";
import { TagPickerDialog } from "./TagPickerDialog";

const MUTED = "text-[hsl(var(--muted-foreground))]";
const gallery = () => useGalleryStore.getState();

export function GalleryMainPanel() {
  const monitors = useMonitors();
  const images = useGalleryStore((s) => s.galleryImages);
  const tags = useGalleryStore((s) => s.tags);
  const filter = useGalleryStore((s) => s.activeFilter);
  const selectedImage = useGalleryStore((s) => s.selectedImage);
  const mutating = useGalleryStore((s) => s.mutating);
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const isFrozen = useProjectionStore((s) => s.isFrozen);
  const active = useSlideshowStore((s) => s.active);
  const configs = useSlideshowStore((s) => s.configs);
  const [confirming, setConfirming] = useState<ImageInfo | null>(null);
  const [picking, setPicking] = useState(false);
  const [deletedToast, setDeletedToast] = useState(false);

  useBridgeEvent("projection-closed", (event) => {
    if (!closeEndsProjection(event)) return;
    const projection = useProjectionStore.getState();
    projection.setIsProjecting(false);
    projection.setIsFrozen(false);
  });

  useEffect(() => {
    if (!deletedToast) return;
    const timer = setTimeout(() => setDeletedToast(false), DELETE_TOAST_MS);
    return () => clearTimeout(timer);
  }, [deletedToast]);

  const running = active !== null;
  const runningUnpaused = running && !active.paused;
  const shown = running ? (images.find((i) => i.filename === active.filename) ?? null) : selectedImage;
  const panelTagId = active?.tagId ?? (typeof filter === "number" ? filter : null);
  const panelTag = panelTagId === null ? undefined : tags.find((t) => t.id === panelTagId);
  const panelImages = useMemo(
    () => (panelTagId === null ? [] : resolveSlideshowImages(images, panelTagId, configs[panelTagId]?.order ?? [])),
    [images, panelTagId, configs],
  );
  const focused =
    shown && !runningUnpaused && panelImages.some((i) => i.filename === shown.filename) ? shown.filename : null;
  const slideshow = panelTagId !== null && panelImages.length > 0 && (
    <SlideshowPanel
      tagId={panelTagId}
      tagName={panelTag?.name ?? ""}
      images={panelImages}
      focused={running && active.tagId === panelTagId ? active.filename : focused}
      onStart={() => {
        if (!useProjectionStore.getState().isFrozen) void useSlideshowStore.getState().start(panelTagId);
      }}
    />
  );
  const tagsLocked = mutating || runningUnpaused;
  const monitor = monitors.monitors.find((m) => m.name === monitors.selectedMonitor);
  const ratio = monitor && monitor.height > 0 ? monitor.width / monitor.height : 16 / 9;

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="gallery-main">
      <header className="flex flex-wrap items-center gap-3 border-b border-[hsl(var(--border))] px-4 py-3">
        <MonitorPicker monitors={monitors} />
        <div className="ml-auto flex items-center gap-2">
          {(isProjecting || isFrozen) && !running && (
            <Button
              aria-pressed={isFrozen}
              title={isFrozen ? "Descongelar projeção" : "Congelar imagem atual no telão"}
              onClick={() => toggleGalleryFreeze(shown)}
            >
              <Snowflake size={16} className={isFrozen ? "animate-pulse" : ""} aria-hidden />
              {isFrozen ? "Congelado" : "Congelar"}
            </Button>
          )}
          {isProjecting ? (
            <Button variant="destructive" onClick={() => void stopGalleryProjection()}>
              <Square size={16} aria-hidden /> Parar
            </Button>
          ) : (
            <Button variant="primary" disabled={!selectedImage || isFrozen} onClick={() => void projectSelectedImage()}>
              <Play size={16} aria-hidden /> Projetar
            </Button>
          )}
        </div>
      </header>

      {shown ? (
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
          <Preview image={shown} ratio={ratio} />
          {slideshow}
          <div className="flex flex-wrap items-center gap-2" data-testid="image-tags">
            {shown.tag_ids.map((id) => {
              const tag = tags.find((t) => t.id === id);
              if (!tag) return null;
              return (
                <span key={id} className="flex items-center gap-1 rounded-full border border-[hsl(var(--border))] px-2 py-0.5 text-xs">
                  {tag.name}
                  <button
                    type="button"
                    aria-label={`Remover tag ${tag.name}`}
                    disabled={tagsLocked}
                    className="rounded-full opacity-70 hover:opacity-100 disabled:opacity-30"
                    onClick={() => void gallery().setImageTags(shown.filename, shown.tag_ids.filter((t) => t !== id))}
                  >
                    <X size={12} aria-hidden />
                  </button>
                </span>
              );
            })}
            <button
              type="button"
              disabled={tagsLocked}
              onClick={() => setPicking(true)}
              className="flex items-center gap-1 rounded-full border border-dashed border-[hsl(var(--border))] px-2 py-0.5 text-xs disabled:opacity-50"
            >
              <Plus size={12} aria-hidden /> Tag
            </button>
          </div>
          <footer className="flex flex-wrap items-center gap-2 border-t border-[hsl(var(--border))] pt-3 text-sm">
            <span className="min-w-0 truncate" data-testid="image-name">
              {shown.filename}
            </span>
            <span className={MUTED}>|</span>
            <span className={MUTED} data-testid="image-size">
              {formatSize(shown.size)}
            </span>
            <div className="ml-auto flex gap-2">
              <Button disabled={tagsLocked} onClick={() => void gallery().archiveImage(shown.filename, !shown.archived)}>
                {shown.archived ? <ArchiveRestore size={16} aria-hidden /> : <Archive size={16} aria-hidden />}
                {shown.archived ? "Desarquivar" : "Arquivar"}
              </Button>
              <Button
                variant="destructive"
                disabled={isProjecting || isFrozen}
                title={isProjecting || isFrozen ? "Pare a projeção antes de excluir" : undefined}
                onClick={() => setConfirming(shown)}
              >
                <Trash2 size={16} aria-hidden /> Excluir
              </Button>
            </div>
          </footer>
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-3 overflow-y-auto p-6 text-center">
          <p className="text-sm font-medium">Selecione uma imagem para visualizar</p>
          <p className={`text-xs ${MUTED}`}>Escolha uma imagem na galeria ao lado</p>
          {slideshow && <div className="w-full text-left">{slideshow}</div>}
        </div>
      )}

      {picking && shown && (
        <TagPickerDialog
          mode="add"
          tags={tags.filter((t) => !shown.tag_ids.includes(t.id))}
          busy={mutating}
          onConfirm={([id]) => {
            setPicking(false);
            void gallery().setImageTags(shown.filename, [...shown.tag_ids, id]);
          }}
          onCancel={() => setPicking(false)}
          onCreateTag={(name) => gallery().createTag(name)}
        />
      )}
      {confirming && (
        <DeleteDialog
          image={confirming}
          onCancel={() => setConfirming(null)}
          onConfirm={async () => {
            const image = confirming;
            setConfirming(null);
            if (await confirmDeleteImage(image.filename)) {
              gallery().setSelectedImage(null);
              setDeletedToast(true);
            }
          }}
        />
      )}
      <Toast isVisible={deletedToast} message="Imagem excluída com sucesso" />
    </section>
  );
}

function Preview({ image, ratio }: { image: ImageInfo; ratio: number }) {
  const [setArea, area] = useMeasuredSize();
  const frame = area ? fitFrame(area.width, area.height, ratio) : null;
  const style = frame && frame.width > 0
    ? { width: frame.width, height: frame.height }
    : { width: "100%", maxWidth: 768, aspectRatio: `${ratio}` };
  return (
    <div ref={setArea} className="flex min-h-[200px] flex-1 items-center justify-center">
      <div className="overflow-hidden rounded border border-[hsl(var(--border))] bg-black" style={style} data-testid="gallery-preview">
        <GalleryImage path={image.path} alt={image.filename} className="h-full w-full object-fill" />
      </div>
    </div>
  );
}

function DeleteDialog({ image, onCancel, onConfirm }: { image: ImageInfo; onCancel: () => void; onConfirm: () => void }) {
  const titleId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <DialogFrame
      titleId={titleId}
      title="Excluir Imagem"
      subtitle="Esta ação não pode ser desfeita"
      onClose={onCancel}
      initialFocusRef={cancelRef}
    >
      <p className="mb-4 text-sm">
        Tem certeza que deseja excluir <strong>{image.filename}</strong>? Ela será removida permanentemente da galeria.
      </p>
      <div className="flex justify-end gap-2">
        <Button ref={cancelRef} onClick={onCancel}>
          Cancelar
        </Button>
        <Button variant="destructive" onClick={onConfirm}>
          Excluir
        </Button>
      </div>
    </DialogFrame>
  );
}
