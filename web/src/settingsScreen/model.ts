// What the settings screen shows, as plain data: its sections, the preview
// tabs and their columns, the choices of the selections, the sample texts of
// the live preview and the arithmetic of its frame.
import type { AreaRect } from "../slides";

export type SectionId = "visual" | "system" | "remote" | "help";

export const SECTIONS: ReadonlyArray<{ id: SectionId; label: string; description: string }> = [
  { id: "visual", label: "Visual", description: "Identidade visual da projeção" },
  { id: "system", label: "Sistema", description: "Atualizações e core" },
  { id: "remote", label: "Controle remoto", description: "Controle pelo celular" },
  { id: "help", label: "Ajuda", description: "Guia do usuário" },
];

export type PreviewTab = "title" | "lyrics" | "bible" | "clock";

export const PREVIEW_TABS: ReadonlyArray<{ id: PreviewTab; label: string }> = [
  { id: "title", label: "TÍTULO" },
  { id: "lyrics", label: "LOUVOR" },
  { id: "bible", label: "BÍBLIA" },
  { id: "clock", label: "RELÓGIO" },
];

export const FONT_WEIGHTS = ["normal", "medium", "semibold", "bold", "black"] as const;

export const CLOCK_POSITION_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "center", label: "Centro" },
  { value: "top", label: "Topo" },
  { value: "bottom", label: "Rodape" },
  { value: "top-left", label: "Topo Esquerda" },
  { value: "top-right", label: "Topo Direita" },
  { value: "bottom-left", label: "Rodape Esquerda" },
  { value: "bottom-right", label: "Rodape Direita" },
];

/** The five areas the editor changes, by the name of the store field each one sets. */
export type AreaTarget = "title" | "content" | "lyrics" | "bibleTitle" | "bibleContent";

export const AREA_FIELD = {
  title: "titleArea",
  content: "contentArea",
  lyrics: "lyricsArea",
  bibleTitle: "bibleTitleArea",
  bibleContent: "bibleContentArea",
} as const satisfies Record<AreaTarget, string>;

/** The projection backgrounds picked through the file dialog and copied into the data directory. */
export type BackgroundField = "songBackground" | "songBodyBackground" | "bibleBackground";

/** The background behind a preview tab (and behind the area editor opened from it). */
export function backgroundFieldOf(tab: PreviewTab): BackgroundField {
  if (tab === "bible") return "bibleBackground";
  if (tab === "title") return "songBackground";
  return "songBodyBackground";
}

export const IMAGE_FILTERS = [{ name: "Imagens", extensions: ["jpg", "png", "jpeg", "webp"] }];

/** A size field's text as the number it stores: an emptied field stores 0, text that is no number nothing. */
export function sizeFromText(text: string): number | null {
  if (text.trim() === "") return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

// ---------- the live preview ----------

export const PREVIEW_MAX_WIDTH = 1024;
export const DEFAULT_LOGICAL_WIDTH = 1920;

export const SAMPLE_SONG_NUMBER = 123;
export const SAMPLE_SONG_TITLE = "Louvor de Exemplo";
export const SAMPLE_LYRICS = [
  "Primeira linha do louvor",
  "Segunda linha do louvor",
  "Terceira linha do louvor",
  "Quarta linha do louvor",
].join("\n");
export const SAMPLE_BIBLE_REFERENCE = "João 3:16";
export const SAMPLE_VERSE = ["16. Porque Deus amou o mundo de tal maneira", "que deu o seu Filho unigênito"].join("\n");
export const SAMPLE_CLOCK = "12:34:56";

/** The sample title as the title area shows it, with the sample number while song numbers are shown. */
export const sampleTitle = (showSongNumber: boolean) =>
  (showSongNumber ? `${SAMPLE_SONG_NUMBER} - ${SAMPLE_SONG_TITLE}` : SAMPLE_SONG_TITLE).toUpperCase();

export interface MonitorShape {
  /** width ÷ height */
  ratio: number;
  /** The style aspect-ratio text, "16 / 9" when unknown. */
  aspect: string;
  /** The width in logical pixels, 1920 when unknown. */
  logicalWidth: number;
}

/** The scale of the preview's texts: the frame's width over the monitor's logical width. */
export const previewScale = (frameWidth: number, logicalWidth: number) =>
  logicalWidth > 0 ? frameWidth / logicalWidth : 0;

/** The percent box of an area, as a style. */
export const areaBox = (area: AreaRect) => ({
  position: "absolute" as const,
  top: `${area.top}%`,
  left: `${area.left}%`,
  width: `${area.width}%`,
  height: `${area.height}%`,
});

/** The update card's line under its heading. */
export function updateStatusLine(status: string, version: string | null): string | null {
  if (status === "available") return version ? `Nova versão ${version} disponível` : "Nova versão disponível";
  if (status === "opening") return "Arraste o app para a pasta Aplicativos. Fechando em breve...";
  return null;
}

export const UPDATE_IDLE_LINE =
  "Clique no botão abaixo para verificar se existem novas funcionalidades ou correções de estabilidade disponíveis.";

/** Whole percent of a download, 0 while the total is unknown. */
export function downloadPercent(downloaded: number, total: number): number {
  return total > 0 ? Math.round((downloaded / total) * 100) : 0;
}
