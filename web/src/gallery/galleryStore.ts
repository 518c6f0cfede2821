// The console's copy of the gallery: images, tags, the filter and selection,
// one changing action at a time and one undoable change for a few seconds.
import { create } from "zustand";
import { commands, openFileDialog, type GalleryTag, type ImageInfo } from "../bridge";
import { logAction, reportError, trackEvent } from "../diagnostics";
import { registerReprojection, sendToProjectionWindow, sendsHeldByPause, takeScreen, watchForClose } from "../projection";
import {
  BUSY_TEXT,
  IMAGE_EXTENSIONS,
  UNDO_MS,
  archiveMessage,
  failureText,
  filterKind,
  matchesFilter,
  removeTagMessage,
  validateTagName,
  type GalleryFilter,
} from "./model";
import { stopSlideshow, useSlideshowStore } from "./slideshowStore";

// The single picture on the projector, for the resume and for a move to another monitor.
const projected = { image: null as ImageInfo | null };

function sendImage(image: ImageInfo, monitor: string): Promise<void> {
  // "Parar" while the window is made ready ends this picture too.
  const closed = watchForClose();
  return sendToProjectionWindow(monitor, async () => {
    if (closed()) return;
    await commands.project_image({ path: image.path, monitor });
  });
}

registerReprojection("image", (monitor) => {
  const image = projected.image;
  if (!image) return;
  sendImage(image, monitor).catch((error) => {
    console.error("Erro ao projetar imagem:", error);
    reportError("store.projectImage", error);
  });
});

export interface UndoSlot {
  kind: "archive" | "unarchive" | "remove_tag";
  filenames: string[];
  tagId?: number;
  message: string;
}

export type TagSaveResult = { ok: true; tag: GalleryTag } | { ok: false; error: string };

export interface GalleryState {
  galleryImages: ImageInfo[];
  selectedImage: ImageInfo | null;
  galleryLoading: boolean;
  importingImages: boolean;
  tags: GalleryTag[];
  activeFilter: GalleryFilter;
  selectionMode: boolean;
  selectedFilenames: string[];
  mutating: boolean;
  undoSlot: UndoSlot | null;
  galleryError: string | null;
  pendingImportPaths: string[] | null;
  statsReported: boolean;

  loadGalleryImages: () => Promise<void>;
  importImages: () => Promise<void>;
  cancelImport: () => void;
  confirmImport: (tagIds: number[]) => Promise<void>;
  deleteImage: (filename: string) => Promise<boolean>;
  setSelectedImage: (image: ImageInfo | null) => void;
  projectImage: (image: ImageInfo, monitor: string) => Promise<void>;
  setActiveFilter: (filter: GalleryFilter) => void;
  createTag: (name: string) => Promise<TagSaveResult>;
  renameTag: (id: number, name: string) => Promise<TagSaveResult>;
  deleteTag: (id: number) => Promise<void>;
  setImageTags: (filename: string, tagIds: number[]) => Promise<void>;
  setSelectionMode: (on: boolean) => void;
  toggleSelected: (filename: string) => void;
  addTagToSelected: (tagId: number) => Promise<void>;
  removeTagFromSelected: (tagId: number) => Promise<void>;
  archiveSelected: (archived: boolean) => Promise<void>;
  archiveImage: (filename: string, archived: boolean) => Promise<void>;
  undoLast: () => Promise<void>;
  dismissError: () => void;
  /** Sets the error toast's text (the slideshow's notices use it). */
  setGalleryError: (text: string | null) => void;
}

const INITIAL = {
  galleryImages: [] as ImageInfo[],
  selectedImage: null,
  galleryLoading: false,
  importingImages: false,
  tags: [] as GalleryTag[],
  activeFilter: "all" as GalleryFilter,
  selectionMode: false,
  selectedFilenames: [] as string[],
  mutating: false,
  undoSlot: null,
  galleryError: null,
  pendingImportPaths: null,
  statsReported: false,
};

// Every list applied bumps the generation; a load applies its answer only when
// nothing newer arrived meanwhile, so an image deleted or archived after the
// load began never comes back on screen.
let listGeneration = 0;
let latestLoad = 0;
let undoTimer: ReturnType<typeof setTimeout> | null = null;

function clearUndoTimer(): void {
  if (undoTimer !== null) clearTimeout(undoTimer);
  undoTimer = null;
}

/** Back to the initial state, timers cleared (tests). */
export function resetGalleryStore(): void {
  clearUndoTimer();
  listGeneration = 0;
  latestLoad = 0;
  projected.image = null;
  useGalleryStore.setState({ ...INITIAL });
}

function failed(action: string, error: unknown, fallback: string): string {
  console.error(`Erro em ${action}:`, error);
  reportError(`store.${action}`, error);
  return failureText(error, fallback);
}

export const useGalleryStore = create<GalleryState>()((set, get) => {
  const applyImages = (images: ImageInfo[]) => {
    listGeneration++;
    const listed = new Set(images.map((i) => i.filename));
    const { selectedImage, selectedFilenames } = get();
    const fresh = selectedImage ? images.find((i) => i.filename === selectedImage.filename) : undefined;
    set({
      galleryImages: images,
      selectedImage: fresh ?? selectedImage,
      selectedFilenames: selectedFilenames.filter((f) => listed.has(f)),
    });
  };

  const setUndo = (slot: UndoSlot) => {
    clearUndoTimer();
    set({ undoSlot: slot });
    undoTimer = setTimeout(() => {
      undoTimer = null;
      set({ undoSlot: null });
    }, UNDO_MS);
  };

  /** Runs `work` under the one guard; false when another changing action was running. */
  const guarded = async (action: string, fallback: string, work: () => Promise<void>): Promise<boolean> => {
    if (get().mutating) return false;
    set({ mutating: true, galleryError: null });
    try {
      await work();
    } catch (error) {
      set({ galleryError: failed(action, error, fallback) });
    } finally {
      set({ mutating: false });
    }
    return true;
  };

  const archive = async (filenames: string[], archived: boolean, via: string) => {
    const result = await commands.set_images_archived({ filenames, archived });
    applyImages(result.images);
    if (result.changed.length === 0) return;
    trackEvent(archived ? "image_archived" : "image_unarchived", { via, count: result.changed.length });
    setUndo({
      kind: archived ? "archive" : "unarchive",
      filenames: result.changed,
      message: archiveMessage(result.changed.length, archived),
    });
  };

  const leaveSelection = () => set({ selectionMode: false, selectedFilenames: [] });

  const saveTag = async (id: number | null, typed: string): Promise<TagSaveResult> => {
    const check = validateTagName(typed);
    if (!check.ok) return check;
    if (get().mutating) return { ok: false, error: BUSY_TEXT };
    set({ mutating: true });
    try {
      const tag =
        id === null
          ? await commands.create_gallery_tag({ name: check.name })
          : await commands.rename_gallery_tag({ id, name: check.name });
      try {
        set({ tags: await commands.list_gallery_tags() });
      } catch (error) {
        console.error("Erro ao recarregar as tags:", error);
        reportError("store.saveTag.refresh", error);
        set({ tags: [...get().tags.filter((t) => t.id !== tag.id), tag] });
      }
      if (id === null) {
        trackEvent("gallery_tag_created", { total_tags: get().tags.length });
        logAction("create_gallery_tag", { tag_id: tag.id });
      } else {
        logAction("rename_gallery_tag", { tag_id: tag.id });
      }
      return { ok: true, tag };
    } catch (error) {
      return { ok: false, error: failureText(error, "Erro ao salvar a tag.") };
    } finally {
      set({ mutating: false });
    }
  };

  return {
    ...INITIAL,

    loadGalleryImages: async () => {
      const load = ++latestLoad;
      const mine = ++listGeneration;
      set({ galleryLoading: true });
      try {
        const [images, tags] = await Promise.all([commands.list_images(), commands.list_gallery_tags()]);
        if (mine !== listGeneration) return;
        applyImages(images);
        set({ tags });
        if (!get().statsReported) {
          set({ statsReported: true });
          trackEvent("gallery_stats", {
            tag_count: tags.length,
            tagged_images: images.filter((i) => i.tag_ids.length > 0).length,
            archived_images: images.filter((i) => i.archived).length,
          });
        }
      } catch (error) {
        if (mine === listGeneration) set({ galleryError: failed("loadGalleryImages", error, "Erro ao carregar a galeria.") });
      } finally {
        if (load === latestLoad) set({ galleryLoading: false });
      }
    },

    importImages: async () => {
      const s = get();
      if (s.selectionMode || s.mutating || s.importingImages) return;
      try {
        const chosen = await openFileDialog({
          multiple: true,
          directory: false,
          title: "Selecionar imagens",
          filters: [{ name: "Imagens", extensions: IMAGE_EXTENSIONS }],
        });
        const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
        if (paths.length > 0) set({ pendingImportPaths: paths });
      } catch (error) {
        set({ galleryError: failed("importImages", error, "Erro ao abrir o seletor de imagens.") });
      }
    },

    cancelImport: () => set({ pendingImportPaths: null }),

    confirmImport: async (tagIds) => {
      const paths = get().pendingImportPaths ?? [];
      await guarded("importImages", "Erro ao importar imagens.", async () => {
        set({ importingImages: true, pendingImportPaths: null });
        try {
          const before = new Set(get().galleryImages.map((i) => i.filename));
          const images = await commands.import_images({ paths, tagIds });
          applyImages(images);
          const filter = get().activeFilter;
          const added = images.filter((i) => !before.has(i.filename));
          if (filter !== "all" && !added.some((i) => matchesFilter(i, filter))) set({ activeFilter: "all" });
          logAction("import_images", { count: paths.length, tag_ids: tagIds });
        } finally {
          set({ importingImages: false });
        }
      });
    },

    deleteImage: async (filename) => {
      let done = false;
      await guarded("deleteImage", "Erro ao excluir a imagem.", async () => {
        applyImages(await commands.delete_image({ filename }));
        if (get().selectedImage?.filename === filename) set({ selectedImage: null });
        done = true;
      });
      return done;
    },

    setSelectedImage: (selectedImage) => set({ selectedImage }),

    projectImage: async (image, monitor) => {
      stopSlideshow("other_projection");
      takeScreen("image");
      projected.image = image;
      // Paused on the console's own finding: the picture waits for the resume.
      // On the back end's word it goes on to the back end, kept for the return.
      if (!sendsHeldByPause()) await sendImage(image, monitor);
      trackEvent("image_projected", { filename: image.filename, filter: filterKind(get().activeFilter) });
      logAction("project_image", { filename: image.filename });
    },

    setActiveFilter: (filter) => {
      if (filter !== get().activeFilter) leaveSelection();
      set({ activeFilter: filter });
    },

    createTag: (name) => saveTag(null, name),
    renameTag: (id, name) => saveTag(id, name),

    deleteTag: async (id) => {
      await guarded("deleteTag", "Erro ao excluir a tag.", async () => {
        await commands.delete_gallery_tag({ id });
        const [images, tags] = await Promise.all([commands.list_images(), commands.list_gallery_tags()]);
        applyImages(images);
        set({ tags });
        if (get().activeFilter === id) set({ activeFilter: "all" });
        const slot = get().undoSlot;
        if (slot?.kind === "remove_tag" && slot.tagId === id) {
          clearUndoTimer();
          set({ undoSlot: null });
        }
        useSlideshowStore.getState().forgetTag(id);
        trackEvent("gallery_tag_deleted", { total_tags: tags.length });
        logAction("delete_gallery_tag", { tag_id: id });
      });
    },

    setImageTags: async (filename, tagIds) => {
      await guarded("setImageTags", "Erro ao salvar as tags da imagem.", async () => {
        applyImages(await commands.set_image_tags({ filename, tagIds }));
        logAction("set_image_tags", { tag_ids: tagIds });
      });
    },

    setSelectionMode: (on) => (on ? set({ selectionMode: true }) : leaveSelection()),

    toggleSelected: (filename) => {
      const { selectionMode, selectedFilenames } = get();
      if (!selectionMode) return;
      set({
        selectedFilenames: selectedFilenames.includes(filename)
          ? selectedFilenames.filter((f) => f !== filename)
          : [...selectedFilenames, filename],
      });
    },

    addTagToSelected: async (tagId) => {
      const filenames = get().selectedFilenames;
      if (filenames.length === 0) return;
      await guarded("addTagToSelected", "Erro ao adicionar a tag.", async () => {
        const result = await commands.add_tag_to_images({ filenames, tagId });
        applyImages(result.images);
        trackEvent("gallery_bulk_action", { action: "add_tag", count: result.changed.length });
        logAction("bulk_add_tag", { tag_id: tagId, count: result.changed.length });
        leaveSelection();
      });
    },

    removeTagFromSelected: async (tagId) => {
      const filenames = get().selectedFilenames;
      if (filenames.length === 0) return;
      await guarded("removeTagFromSelected", "Erro ao remover a tag.", async () => {
        const result = await commands.remove_tag_from_images({ filenames, tagId });
        applyImages(result.images);
        trackEvent("gallery_bulk_action", { action: "remove_tag", count: filenames.length });
        logAction("bulk_remove_tag", { tag_id: tagId, count: result.changed.length });
        if (result.changed.length > 0) {
          setUndo({
            kind: "remove_tag",
            filenames: result.changed,
            tagId,
            message: removeTagMessage(result.changed.length),
          });
        }
        leaveSelection();
      });
    },

    archiveSelected: async (archived) => {
      const filenames = get().selectedFilenames;
      if (filenames.length === 0) return;
      const fallback = archived ? "Erro ao arquivar as imagens." : "Erro ao desarquivar as imagens.";
      await guarded("archiveSelected", fallback, async () => {
        await archive(filenames, archived, "bulk");
        trackEvent("gallery_bulk_action", { action: archived ? "archive" : "unarchive", count: filenames.length });
        leaveSelection();
      });
    },

    archiveImage: async (filename, archived) => {
      const fallback = archived ? "Erro ao arquivar a imagem." : "Erro ao desarquivar a imagem.";
      await guarded("archiveImage", fallback, () => archive([filename], archived, "button"));
    },

    undoLast: async () => {
      const slot = get().undoSlot;
      if (!slot) return;
      await guarded("undoLast", "Não foi possível desfazer a ação.", async () => {
        clearUndoTimer();
        set({ undoSlot: null });
        const listed = new Set(get().galleryImages.map((i) => i.filename));
        const filenames = slot.filenames.filter((f) => listed.has(f));
        if (filenames.length === 0) return;
        if (slot.kind === "remove_tag") {
          const tagId = slot.tagId as number;
          const result = await commands.add_tag_to_images({ filenames, tagId });
          applyImages(result.images);
          logAction("undo_remove_tag", { tag_id: tagId, count: filenames.length });
          return;
        }
        const archived = slot.kind === "unarchive";
        const result = await commands.set_images_archived({ filenames, archived });
        applyImages(result.images);
        trackEvent(archived ? "image_archived" : "image_unarchived", { via: "undo", count: result.changed.length });
      });
    },

    dismissError: () => set({ galleryError: null }),
    setGalleryError: (galleryError) => set({ galleryError }),
  };
});
