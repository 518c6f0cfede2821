// The settings screen's calls to the native side: picking and copying the
// backgrounds, removing the clock's, and the system font list shared by every
// font field for the life of the page.
import { commands, errorMessageOf, openFileDialog } from "../bridge";
import { reportError } from "../diagnostics";
import { useSettingsStore } from "../settings";
import { IMAGE_FILTERS, type BackgroundField } from "./model";

/** How a pick ended: nothing chosen, saved, or the failure the column shows. */
export type PickOutcome = { kind: "cancelled" } | { kind: "saved"; path: string } | { kind: "failed"; message: string };

export const BACKGROUND_ERROR_FALLBACK = "Erro ao salvar imagem de fundo";
export const CLOCK_BACKGROUND_REMOVE_FALLBACK = "Erro ao remover imagem de fundo";

const failure = (error: unknown, fallback: string): PickOutcome => ({
  kind: "failed",
  message: errorMessageOf(error) || fallback,
});

async function pickImage(): Promise<string | null> {
  const chosen = await openFileDialog({ multiple: false, directory: false, title: "Selecionar imagem de fundo", filters: IMAGE_FILTERS });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}

const BACKGROUND_SETTER = {
  songBackground: "setSongBackground",
  songBodyBackground: "setSongBodyBackground",
  bibleBackground: "setBibleBackground",
} as const satisfies Record<BackgroundField, string>;

/**
 * Copies a chosen picture into the data directory and makes the copy the
 * background. The setting changes only once the copy exists, so neither the
 * projection nor the preview ever points at a picture that was not saved.
 */
export async function pickProjectionBackground(field: BackgroundField): Promise<PickOutcome> {
  try {
    const path = await pickImage();
    if (!path) return { kind: "cancelled" };
    const saved = await commands.save_projection_background({ path });
    useSettingsStore.getState()[BACKGROUND_SETTER[field]](saved);
    return { kind: "saved", path: saved };
  } catch (error) {
    console.error("Erro ao salvar imagem de fundo:", error);
    reportError("settings.saveProjectionBackground", error);
    return failure(error, BACKGROUND_ERROR_FALLBACK);
  }
}

export async function pickClockBackground(): Promise<PickOutcome> {
  try {
    const path = await pickImage();
    if (!path) return { kind: "cancelled" };
    const saved = await commands.save_clock_background({ path });
    useSettingsStore.getState().setClockBackground(saved);
    return { kind: "saved", path: saved };
  } catch (error) {
    return failure(error, BACKGROUND_ERROR_FALLBACK);
  }
}

/** Deletes the clock's picture; the setting is emptied only once the file is gone. */
export async function removeClockBackground(): Promise<PickOutcome> {
  try {
    await commands.delete_clock_background();
    useSettingsStore.getState().setClockBackground("");
    return { kind: "saved", path: "" };
  } catch (error) {
    return failure(error, CLOCK_BACKGROUND_REMOVE_FALLBACK);
  }
}

// ---------- system fonts ----------

let pendingFonts: Promise<string[]> | null = null;

/** The system's font families, asked for once and shared; a failure is forgotten so the next call asks again. */
export function loadSystemFonts(): Promise<string[]> {
  if (!pendingFonts) {
    const request = commands.list_system_fonts().then(
      (answer) => (Array.isArray(answer) ? answer.filter((name): name is string => typeof name === "string") : []),
      (error) => {
        console.error("Erro ao listar fontes do sistema:", error);
        if (pendingFonts === request) pendingFonts = null;
        return [] as string[];
      },
    );
    pendingFonts = request;
  }
  return pendingFonts;
}

/** Forgets the kept font list (tests). */
export function resetSystemFonts(): void {
  pendingFonts = null;
}
