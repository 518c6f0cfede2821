// The song editor's form, its duplicate dialog and the frame's status toast.
// App holds it so the form survives tab changes.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Song } from "../bridge";
import { trackEvent } from "../diagnostics";
import { useSongStore } from "./songStore";
import { ALL_CATEGORIES, EDITOR_COLLECTIONS, editorSaveRequest, formatSongTitle, type SaveRequest } from "./model";

export const SAVE_FAILED_TEXT = "Não foi possível salvar o louvor. Tente novamente.";

const themeOf = (song: Pick<Song, "themeName">) => (song.themeName && song.themeName !== "-" ? song.themeName : null);

export function useSongEditor() {
  const [editorTitle, setEditorTitle] = useState("");
  const [editorNumber, setEditorNumber] = useState<number | null>(null);
  const [editorContent, setEditorContent] = useState("");
  const [editorCollection, setEditorCollection] = useState<string>(EDITOR_COLLECTIONS[0]);
  const [editingSongId, setEditingSongId] = useState<number | null>(null);
  const [editingSongTitle, setEditingSongTitle] = useState<string | null>(null);
  const [editingThemeName, setEditingThemeName] = useState<string | null>(null);
  const [searchEditQuery, setSearchEditQuery] = useState("");
  const [selectedEditCategory, setSelectedEditCategory] = useState<string>(ALL_CATEGORIES);
  const [showDuplicateModal, setShowDuplicateModal] = useState(false);
  const [duplicateTitle, setDuplicateTitle] = useState("");
  const [showSuccessToast, setShowSuccessToast] = useState(false);
  const [successMessage, setSuccessMessage] = useState("");
  const [toastIsError, setToastIsError] = useState(false);

  // One timer: a newer toast replaces the older one and restarts it.
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showToast = useCallback((message: string, durationMs: number, isError: boolean) => {
    setSuccessMessage(message);
    setToastIsError(isError);
    setShowSuccessToast(true);
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setShowSuccessToast(false), durationMs);
  }, []);
  useEffect(() => () => void (toastTimer.current && clearTimeout(toastTimer.current)), []);
  const showSuccess = useCallback((message: string, durationMs = 3000) => showToast(message, durationMs, false), [showToast]);

  const resetForm = useCallback(() => {
    setEditorTitle("");
    setEditorNumber(null);
    setEditorContent("");
    setEditorCollection(EDITOR_COLLECTIONS[0]);
    setEditingSongId(null);
    setEditingSongTitle(null);
    setEditingThemeName(null);
  }, []);

  const selectSongForEditing = useCallback((song: Song) => {
    setEditingSongId(song.id);
    setEditingSongTitle(song.title);
    setEditorTitle(formatSongTitle(song.number, song.title));
    setEditorNumber(song.number ?? null);
    setEditorContent(song.content);
    setEditorCollection(song.collection);
    setEditingThemeName(themeOf(song));
  }, []);

  const openDuplicate = (title: string) => {
    setDuplicateTitle(title);
    setShowDuplicateModal(true);
  };

  // One save at a time: the second click of a double click would otherwise
  // add the same song again and be answered "Louvor Duplicado".
  const saving = useRef(false);
  const [isSaving, setIsSaving] = useState(false);
  const handleSave = async () => {
    if (saving.current) return;
    const request = editorSaveRequest(editorTitle, editorContent, editorNumber);
    if (!request) return;
    saving.current = true;
    setIsSaving(true);
    try {
      await save(request);
    } finally {
      saving.current = false;
      setIsSaving(false);
    }
  };

  const save = async (request: SaveRequest) => {
    const { title, number, lyrics } = request;
    const store = useSongStore.getState();
    const collection = editorCollection;
    if (editingSongId !== null) {
      const result = await store.updateSong(editingSongId, { id: editingSongId, title, content: lyrics, collection }, number);
      if (result.success) {
        setEditingSongTitle(title);
        showToast(`"${title}" atualizado com sucesso!`, 3000, false);
        trackEvent("song_edited", { title, collection });
      } else if (result.duplicate) {
        openDuplicate(title);
      } else {
        showToast(SAVE_FAILED_TEXT, 5000, true);
      }
      return;
    }
    const result = await store.addSongToCollection(title, lyrics, collection, number);
    if (result.duplicate) {
      openDuplicate(result.existingTitle || title);
    } else if (result.error) {
      showToast(SAVE_FAILED_TEXT, 5000, true);
    } else {
      setEditorTitle("");
      setEditorNumber(null);
      setEditorContent("");
      showToast(`"${title}" adicionado com sucesso!`, 3000, false);
      trackEvent("song_created", { title, collection });
    }
  };

  return {
    editorTitle,
    setEditorTitle,
    editorNumber,
    editorContent,
    setEditorContent,
    editorCollection,
    setEditorCollection,
    editingSongId,
    setEditingSongId,
    editingSongTitle,
    setEditingSongTitle,
    editingThemeName,
    searchEditQuery,
    setSearchEditQuery,
    selectedEditCategory,
    setSelectedEditCategory,
    showDuplicateModal,
    setShowDuplicateModal,
    duplicateTitle,
    showSuccessToast,
    successMessage,
    toastIsError,
    resetForm,
    handleSave,
    isSaving,
    selectSongForEditing,
    showSuccess,
  };
}

export type SongEditorState = ReturnType<typeof useSongEditor>;
