// The gallery's pure rules: filters, counts, texts and tag-name checks.
import type { GalleryTag, ImageInfo } from "../bridge";

export type GalleryFilter = "all" | "archived" | number;

export const TAG_NAME_MAX = 30;
/** What a tag-name field accepts while typing; the check above decides what is saved. */
export const TAG_INPUT_MAX = 60;
export const UNDO_MS = 5000;
export const DELETE_TOAST_MS = 2000;
export const IMAGE_EXTENSIONS = ["jpg", "jpeg", "png", "webp"];
export const BUSY_TEXT = "Aguarde a ação em andamento terminar.";

export function matchesFilter(image: ImageInfo, filter: GalleryFilter): boolean {
  if (filter === "archived") return image.archived;
  if (image.archived) return false;
  return filter === "all" || image.tag_ids.includes(filter);
}

export interface GalleryCounts {
  all: number;
  archived: number;
  byTag: Record<number, number>;
}

export function galleryCounts(images: ImageInfo[]): GalleryCounts {
  const counts: GalleryCounts = { all: 0, archived: 0, byTag: {} };
  for (const image of images) {
    if (image.archived) {
      counts.archived++;
      continue;
    }
    counts.all++;
    for (const id of image.tag_ids) counts.byTag[id] = (counts.byTag[id] ?? 0) + 1;
  }
  return counts;
}

export const imageCountText = (n: number) => `${n} ${n === 1 ? "imagem" : "imagens"}`;

/** "1 imagem arquivada", "2 imagens desarquivadas". */
export function archiveMessage(count: number, archived: boolean): string {
  return `${imageCountText(count)} ${archived ? "" : "des"}arquivada${count > 1 ? "s" : ""}`;
}

export const removeTagMessage = (count: number) => `Tag removida de ${imageCountText(count)}`;

export type TagNameCheck = { ok: true; name: string } | { ok: false; error: string };

export function validateTagName(typed: string): TagNameCheck {
  const name = typed.normalize("NFC").trim();
  if (name === "") return { ok: false, error: "Digite um nome para a tag." };
  if ([...name].length > TAG_NAME_MAX) {
    return { ok: false, error: `O nome da tag pode ter no máximo ${TAG_NAME_MAX} caracteres.` };
  }
  return { ok: true, name };
}

/** "1024 KB" up to 1 MiB, then "1.0 MB". */
export function formatSize(bytes: number): string {
  if (bytes > 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

export const tagCountBadge = (n: number) => (n === 0 ? "sem tag" : `${n} ${n === 1 ? "tag" : "tags"}`);

export const selectedCountText = (n: number) => `${n} ${n === 1 ? "selecionada" : "selecionadas"}`;

/** The text shown for a failure: the native text, an exception's message, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error.trim() ? error : fallback;
  if (error instanceof Error) return error.message ? error.message : fallback;
  return fallback;
}

/** The tags that at least one of the named images carries, in tag-list order. */
export function tagsOfSelection(images: ImageInfo[], selected: string[], tags: GalleryTag[]): GalleryTag[] {
  const names = new Set(selected);
  const carried = new Set<number>();
  for (const image of images) if (names.has(image.filename)) for (const id of image.tag_ids) carried.add(id);
  return tags.filter((t) => carried.has(t.id));
}

/** Images of any archive state that carry the tag (the tag manager's delete question). */
export const imagesWithTag = (images: ImageInfo[], tagId: number) =>
  images.filter((i) => i.tag_ids.includes(tagId)).length;

export const filterKind = (filter: GalleryFilter) => (typeof filter === "number" ? "tag" : filter);
