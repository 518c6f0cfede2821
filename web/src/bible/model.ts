// The Bible's pure parts: the translation slots, the item formats, the filters
// and the rebuild of items when the translation changes.
import { BIBLE_LABELS, BIBLE_VERSIONS, type BibleVersion } from "../slides";
import type { BibleItem } from "./bibleStore";

// The slots and their names live with the renderer, which the phone page shares.
export { BIBLE_LABELS, BIBLE_VERSIONS, type BibleVersion };

export const BIBLE_COLLECTION = "Bíblia" as const;

/** One book of a translation as the data asset holds it. */
export interface BibleBook {
  abbrev: string;
  chapters: string[][];
  name: string;
}

export interface BibleVerse {
  number: number;
  text: string;
}

export interface BibleCredit {
  version: BibleVersion;
  title: string;
  licence: string;
  source: string;
  text: string;
}

export const BIBLE_CREDITS: BibleCredit[] = [
  {
    version: "ARC",
    title: "Almeida Revista e Corrigida, edição de 1911",
    licence: "Domínio público",
    source: "Almeida Revista e Corrigida, edição de 1911 (Lisboa)",
    text: "Almeida Revista e Corrigida, edição de 1911 — domínio público.",
  },
  {
    version: "ACF",
    title: "Bíblia Livre (BLIVRE), Textus Receptus, fevereiro de 2018",
    licence: "Creative Commons Atribuição 3.0 Brasil (http://creativecommons.org/licenses/by/3.0/br/)",
    source: "http://sites.google.com/site/biblialivre/",
    text:
      "Todas as Escrituras em português citadas são da Bíblia Livre (BLIVRE), Copyright © Diego Santos, " +
      "Mario Sérgio, e Marco Teles, http://sites.google.com/site/biblialivre/ - fevereiro de 2018. " +
      "Licença Creative Commons Atribuição 3.0 Brasil (http://creativecommons.org/licenses/by/3.0/br/). " +
      "Reprodução permitida desde que devidamente mencionados fonte e autores. " +
      "Texto convertido para este programa: notas de rodapé, referências das citações, títulos dos salmos e " +
      "subscrições das epístolas foram retirados e o espaçamento foi normalizado.",
  },
  {
    version: "ARA",
    title: "Bíblia Nova Versão de Acesso Livre (NVA), versão 1.0 (2024)",
    licence: "Creative Commons Atribuição-CompartilhaIgual 4.0 Internacional (https://creativecommons.org/licenses/by-sa/4.0/)",
    source: "https://www.biblianva.com.br/",
    text:
      "Bíblia Nova Versão de Acesso Livre (NVA), versão 1.0 (2024), https://www.biblianva.com.br/ — baseada na " +
      "Unlocked Literal Bible em português do Brasil (Wycliffe Associates). Licença Creative Commons " +
      "Atribuição-CompartilhaIgual 4.0 Internacional (https://creativecommons.org/licenses/by-sa/4.0/). " +
      "Texto convertido para este programa: notas, títulos dos salmos e cabeçalhos retirados; esta versão " +
      "convertida é distribuída sob a mesma licença.",
  },
];

/** The operator's name for a slot; an unknown value reads as the default slot. */
export function bibleLabel(version: string): string {
  return BIBLE_LABELS[version as BibleVersion] ?? BIBLE_LABELS.ARC;
}

export function bibleHeading(version: string): string {
  return `Bíblia Sagrada (${bibleLabel(version)})`;
}

export function bibleLoadingText(version: string): string {
  return `Carregando Bíblia (${bibleLabel(version)})...`;
}

/** The verses of a chapter, numbered from 1; empty for a chapter that does not exist. */
export function bibleVersesOf(book: BibleBook | null | undefined, chapter: number): BibleVerse[] {
  const texts = book?.chapters?.[chapter - 1];
  if (!Number.isInteger(chapter) || chapter < 1 || !Array.isArray(texts)) return [];
  return texts.map((text, i) => ({ number: i + 1, text }));
}

export function verseBlock(bookName: string, chapter: number, verse: number, text: string): string {
  return `[${bookName} ${chapter}:${verse}]\n${verse}. ${text}`;
}

export function formatBibleChapter(bookName: string, chapter: number, verses: string[]): string {
  return verses.map((text, i) => verseBlock(bookName, chapter, i + 1, text)).join("\n\n");
}

export function chapterTitle(bookName: string, chapter: number): string {
  return `${bookName} ${chapter}`;
}

/** The chapter item, or null for a chapter that does not exist. */
export function bibleChapterItem(book: BibleBook | null | undefined, chapter: number): BibleItem | null {
  const verses = bibleVersesOf(book, chapter);
  if (!book || verses.length === 0) return null;
  return {
    title: chapterTitle(book.name, chapter),
    content: formatBibleChapter(
      book.name,
      chapter,
      verses.map((v) => v.text),
    ),
    collection: BIBLE_COLLECTION,
  };
}

export function bibleVerseItem(book: BibleBook, chapter: number, verse: BibleVerse): BibleItem {
  return {
    title: `${chapterTitle(book.name, chapter)}:${verse.number}`,
    content: verseBlock(book.name, chapter, verse.number, verse.text),
    collection: BIBLE_COLLECTION,
  };
}

// ---------- filters ----------

/** Books whose name or abbreviation contains the filter, case ignored, accents kept. */
export function filterBibleBooks(books: BibleBook[], query: string): BibleBook[] {
  if (query.trim() === "") return books;
  const q = query.toLowerCase();
  return books.filter((b) => b.name.toLowerCase().includes(q) || b.abbrev.toLowerCase().includes(q));
}

/** Numbers 1..count whose decimal text contains the trimmed filter. */
export function filterNumbers(count: number, query: string): number[] {
  const q = query.trim();
  const all = Array.from({ length: Math.max(0, count) }, (_, i) => i + 1);
  return q === "" ? all : all.filter((n) => String(n).includes(q));
}

export function filterBibleVerses(verses: BibleVerse[], query: string): BibleVerse[] {
  const q = query.trim();
  return q === "" ? verses : verses.filter((v) => String(v.number).includes(q));
}

// ---------- references ----------

const CHAPTER_TITLE = /^(.*\S)\s+(\d+)$/;
const VERSE_TITLE = /^(.*\S)\s+(\d+):(\d+)$/;

export interface ChapterRef {
  bookName: string;
  chapter: number;
}

export interface VerseRef extends ChapterRef {
  verse: number;
}

export function parseChapterTitle(title: string): ChapterRef | null {
  const m = CHAPTER_TITLE.exec(title);
  return m ? { bookName: m[1], chapter: Number(m[2]) } : null;
}

export function parseVerseTitle(title: string): VerseRef | null {
  const m = VERSE_TITLE.exec(title);
  return m ? { bookName: m[1], chapter: Number(m[2]), verse: Number(m[3]) } : null;
}

export function findBook(books: BibleBook[], name: string): BibleBook | null {
  return books.find((b) => b.name === name) ?? null;
}

/** The selected chapter item's content rebuilt from `books`; null when it cannot be or does not change. */
export function refreshedChapterContent(item: BibleItem | null, books: BibleBook[]): string | null {
  const ref = item ? parseChapterTitle(item.title) : null;
  if (!item || !ref) return null;
  const rebuilt = bibleChapterItem(findBook(books, ref.bookName), ref.chapter);
  return rebuilt && rebuilt.content !== item.content ? rebuilt.content : null;
}

/** The service list with every verse entry rebuilt from `books`; null when nothing changed. */
export function refreshedPlaylist(list: BibleItem[], books: BibleBook[]): BibleItem[] | null {
  let changed = false;
  const next = list.map((entry) => {
    const ref = parseVerseTitle(entry.title);
    if (!ref) return entry;
    const text = findBook(books, ref.bookName)?.chapters[ref.chapter - 1]?.[ref.verse - 1];
    if (text === undefined || ref.verse < 1 || ref.chapter < 1) return entry;
    const content = verseBlock(ref.bookName, ref.chapter, ref.verse, text);
    if (content === entry.content) return entry;
    changed = true;
    return { ...entry, content };
  });
  return changed ? next : null;
}

/** The text of a verse block without its reference line and number; "" for an empty verse. */
export function verseBlockText(block: string): string {
  const body = block.slice(block.indexOf("\n") + 1);
  return body.replace(/^\d+\.\s?/, "");
}
