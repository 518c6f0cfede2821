// The Bible browser's state, mounted once by the console frame so the current
// translation starts loading as soon as the console does.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { reportError } from "../diagnostics";
import { useBibleStore } from "./bibleStore";
import { refreshBibleItems, setShownBibleBooks } from "./controller";
import { bibleVersesOf, filterBibleBooks, filterBibleVerses, findBook, type BibleBook, type BibleVerse } from "./model";
import { loadBibleTranslation } from "./translations";

export interface BibleBrowser {
  selectedBook: BibleBook | null;
  setSelectedBook: (book: BibleBook | null) => void;
  selectedChapter: number | null;
  setSelectedChapter: (chapter: number | null) => void;
  searchBibleQuery: string;
  setSearchBibleQuery: (q: string) => void;
  searchChapterQuery: string;
  setSearchChapterQuery: (q: string) => void;
  searchVerseQuery: string;
  setSearchVerseQuery: (q: string) => void;
  bibleVersion: string;
  setBibleVersion: (v: string | ((current: string) => string)) => void;
  bibleData: BibleBook[];
  isLoadingBible: boolean;
  bibleBooks: BibleBook[];
  bibleVerses: BibleVerse[];
}

export function useBibleBrowser(): BibleBrowser {
  const bibleVersion = useBibleStore((s) => s.bibleVersion);
  const [selectedBook, setSelectedBook] = useState<BibleBook | null>(null);
  const [selectedChapter, setSelectedChapter] = useState<number | null>(null);
  const [searchBibleQuery, setSearchBibleQuery] = useState("");
  const [searchChapterQuery, setSearchChapterQuery] = useState("");
  const [searchVerseQuery, setSearchVerseQuery] = useState("");
  const [bibleData, setBibleData] = useState<BibleBook[]>([]);
  const [isLoadingBible, setIsLoadingBible] = useState(true);
  // The version whose text is on screen, so a failed load can put it back.
  const shown = useRef<string | null>(null);
  const generation = useRef(0);
  // A text that arrives after the tab is gone still reaches the stores, but no
  // state of the unmounted browser (after a test's page was torn down, such a
  // set crashed in React for want of a window).
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Before the paint: the fetch starts at once, and the new heading never shows
  // over the old list without the loading notice.
  useLayoutEffect(() => {
    const gen = ++generation.current;
    if (shown.current === bibleVersion) {
      // Back to the text on screen: a load still under way is now superseded.
      setIsLoadingBible(false);
      return;
    }
    setIsLoadingBible(true);
    loadBibleTranslation(bibleVersion).then(
      (books) => {
        if (gen !== generation.current) return;
        shown.current = bibleVersion;
        setShownBibleBooks(books);
        refreshBibleItems(books);
        if (!mounted.current) return;
        setBibleData(books);
        setSelectedBook((book) => (book ? findBook(books, book.name) : null));
        setIsLoadingBible(false);
      },
      (error) => {
        if (gen !== generation.current) return;
        console.error("Erro ao carregar a Bíblia:", error);
        reportError("bible.load", error, { version: bibleVersion });
        if (mounted.current) setIsLoadingBible(false);
        // Nothing may name a text that is not on screen; choosing it again retries.
        if (shown.current !== null) useBibleStore.getState().setBibleVersion(shown.current);
      },
    );
  }, [bibleVersion]);

  const setBibleVersion = useCallback((v: string | ((current: string) => string)) => {
    const store = useBibleStore.getState();
    store.setBibleVersion(typeof v === "function" ? v(store.bibleVersion) : v);
  }, []);

  const bibleBooks = useMemo(() => filterBibleBooks(bibleData, searchBibleQuery), [bibleData, searchBibleQuery]);
  const bibleVerses = useMemo(
    () =>
      selectedBook && selectedChapter !== null
        ? filterBibleVerses(bibleVersesOf(selectedBook, selectedChapter), searchVerseQuery)
        : [],
    [selectedBook, selectedChapter, searchVerseQuery],
  );

  return {
    selectedBook,
    setSelectedBook,
    selectedChapter,
    setSelectedChapter,
    searchBibleQuery,
    setSearchBibleQuery,
    searchChapterQuery,
    setSearchChapterQuery,
    searchVerseQuery,
    setSearchVerseQuery,
    bibleVersion,
    setBibleVersion,
    bibleData,
    isLoadingBible,
    bibleBooks,
    bibleVerses,
  };
}
