// The Bible tab's browser: books, then a chapter grid, then a verse grid.
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { ArrowLeft, X } from "lucide-react";
import { Button, useClickOrDoubleClick } from "../ui";
import { useBibleStore } from "./bibleStore";
import { addBibleVerse, selectBibleChapter, selectBibleVerse } from "./controller";
import {
  BIBLE_CREDITS,
  BIBLE_LABELS,
  BIBLE_VERSIONS,
  bibleLoadingText,
  chapterTitle,
  filterNumbers,
  type BibleBook,
  type BibleVerse,
} from "./model";
import type { BibleBrowser } from "./useBibleBrowser";

export function BiblePanel({ browser }: { browser: BibleBrowser }) {
  const b = browser;
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [showCredits, setShowCredits] = useState(false);
  const heading = !b.selectedBook
    ? "Selecione o Livro"
    : b.selectedChapter === null
      ? b.selectedBook.name
      : chapterTitle(b.selectedBook.name, b.selectedChapter);

  const back = () => {
    b.setSelectedBook(null);
    b.setSelectedChapter(null);
    b.setSearchChapterQuery("");
    b.setSearchVerseQuery("");
  };

  return (
    <section className="flex min-h-0 flex-1 flex-col" data-testid="bible-panel">
      {/* The heading has a row of its own: beside the translation buttons the sidebar leaves it a few letters. */}
      <div className="flex items-center gap-2 pt-2">
        {b.selectedBook && (
          <Button variant="ghost" aria-label="Voltar para livros" onClick={back}>
            <ArrowLeft size={16} />
          </Button>
        )}
        <h3 className="min-w-0 flex-1 truncate font-medium" data-testid="bible-heading">
          {heading}
        </h3>
      </div>
      <div className="flex flex-wrap items-center gap-2 py-2">
        {BIBLE_VERSIONS.map((v) => (
          <Button
            key={v}
            variant={b.bibleVersion === v ? "primary" : "default"}
            aria-pressed={b.bibleVersion === v}
            data-version={v}
            onClick={() => b.setBibleVersion(v)}
          >
            {BIBLE_LABELS[v]}
          </Button>
        ))}
        <Button variant="ghost" aria-expanded={showCredits} onClick={() => setShowCredits((s) => !s)}>
          Créditos
        </Button>
      </div>
      {showCredits && <BibleCredits />}
      <div className="min-h-0 flex-1 overflow-y-auto pb-2">
        {b.isLoadingBible ? (
          <div className="flex items-center gap-2 py-6 text-sm opacity-80" role="status">
            <span className="h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent" />
            {bibleLoadingText(b.bibleVersion)}
          </div>
        ) : !b.selectedBook ? (
          <BookList browser={b} highlighted={highlighted} onChoose={setHighlighted} />
        ) : b.selectedChapter === null ? (
          <ChapterGrid browser={b} book={b.selectedBook} />
        ) : (
          <VerseGrid browser={b} book={b.selectedBook} chapter={b.selectedChapter} />
        )}
      </div>
    </section>
  );
}

function BibleCredits() {
  return (
    <div className="max-h-64 overflow-y-auto border-y border-[hsl(var(--border))] px-4 py-2 text-xs" data-testid="bible-credits">
      {BIBLE_CREDITS.map((c) => (
        <div key={c.version} className="mb-2">
          <p className="font-semibold">
            {BIBLE_LABELS[c.version]} — {c.title}
          </p>
          <p>Licença: {c.licence}</p>
          <p>Fonte: {c.source}</p>
          <p className="opacity-80">{c.text}</p>
        </div>
      ))}
    </div>
  );
}

function FilterField(props: { value: string; onChange: (v: string) => void; placeholder: string; label: string }) {
  const input = useRef<HTMLInputElement>(null);
  // Stuck to the top of the list: a book brought into view on the way back never hides it.
  return (
    <div className="sticky top-0 z-10 mb-2 flex items-center gap-1 bg-card pb-1">
      <input
        ref={input}
        className="flex-1 rounded border border-[hsl(var(--border))] bg-transparent px-2 py-1 text-sm"
        value={props.value}
        placeholder={props.placeholder}
        aria-label={props.label}
        onChange={(e) => props.onChange(e.target.value)}
      />
      {props.value !== "" && (
        <Button
          variant="ghost"
          aria-label="Limpar busca"
          onClick={() => {
            props.onChange("");
            input.current?.focus();
          }}
        >
          <X size={14} />
        </Button>
      )}
    </div>
  );
}

/** A button ref that scrolls smoothly to the nearest edge whenever `on` becomes true. */
function useScrolledIntoView(on: boolean) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (on) ref.current?.scrollIntoView({ behavior: "smooth", block: "nearest" });
  }, [on]);
  return ref;
}

const BookButton = memo(function BookButton(props: {
  book: BibleBook;
  highlighted: boolean;
  onChoose: (book: BibleBook) => void;
}) {
  const ref = useScrolledIntoView(props.highlighted);
  return (
    <Button
      ref={ref}
      data-book={props.book.abbrev}
      className={`flex w-full scroll-mt-12 justify-between ${props.highlighted ? "ring-2 ring-[hsl(var(--primary))]" : ""}`}
      onClick={() => props.onChoose(props.book)}
    >
      <span>{props.book.name}</span>
      <span className="text-xs opacity-70">{props.book.chapters.length} cap.</span>
    </Button>
  );
});

function BookList({ browser: b, highlighted, onChoose }: { browser: BibleBrowser; highlighted: string | null; onChoose: (name: string) => void }) {
  const choose = (book: BibleBook) => {
    b.setSelectedBook(book);
    b.setSearchBibleQuery("");
    onChoose(book.name);
  };
  return (
    <>
      <FilterField value={b.searchBibleQuery} onChange={b.setSearchBibleQuery} placeholder="Buscar livro..." label="Buscar livro" />
      {b.bibleBooks.length === 0 ? (
        <p className="py-4 text-sm opacity-70">Nenhum livro encontrado.</p>
      ) : (
        <div className="flex flex-col gap-1">
          {b.bibleBooks.map((book) => (
            <BookButton key={book.abbrev} book={book} highlighted={highlighted === book.name} onChoose={choose} />
          ))}
        </div>
      )}
    </>
  );
}

function ChapterGrid({ browser: b, book }: { browser: BibleBrowser; book: BibleBook }) {
  const chapters = filterNumbers(book.chapters.length, b.searchChapterQuery);
  const choose = (chapter: number) => {
    b.setSelectedChapter(chapter);
    b.setSearchChapterQuery("");
    b.setSearchVerseQuery("");
    selectBibleChapter(book, chapter);
  };
  return (
    <>
      <FilterField
        value={b.searchChapterQuery}
        onChange={b.setSearchChapterQuery}
        placeholder={`Buscar no livro de ${book.name}...`}
        label={`Buscar capítulo em ${book.name}`}
      />
      {chapters.length === 0 ? (
        <p className="py-4 text-sm opacity-70">Nenhum capítulo encontrado.</p>
      ) : (
        <div className="grid grid-cols-5 gap-1" data-testid="bible-chapters">
          {chapters.map((c) => (
            <Button key={c} onClick={() => choose(c)}>
              {c}
            </Button>
          ))}
        </div>
      )}
    </>
  );
}

// Each verse tells its own clicks apart: a click on one verse and a quick click
// on the next are two single clicks, never a double click on the second.
const VerseButton = memo(function VerseButton(props: {
  verse: BibleVerse;
  active: boolean;
  onSingle: (verse: BibleVerse) => void;
  onDouble: (verse: BibleVerse) => void;
}) {
  const ref = useScrolledIntoView(props.active);
  const onClick = useClickOrDoubleClick(props.onSingle, props.onDouble);
  return (
    <Button
      ref={ref}
      variant={props.active ? "primary" : "default"}
      aria-label={`Versículo ${props.verse.number}`}
      aria-current={props.active ? "true" : undefined}
      onClick={() => onClick(props.verse)}
    >
      {props.verse.number}
    </Button>
  );
});

function VerseGrid({ browser: b, book, chapter }: { browser: BibleBrowser; book: BibleBook; chapter: number }) {
  const selectedTitle = useBibleStore((s) => s.selectedBibleSong?.title);
  const index = useBibleStore((s) => s.activeBibleSlideIndex);
  const isThisChapter = selectedTitle === chapterTitle(book.name, chapter);
  const { setSearchVerseQuery } = b;
  const onSingle = useCallback(
    (verse: BibleVerse) => {
      setSearchVerseQuery("");
      selectBibleVerse(book, chapter, verse.number);
    },
    [setSearchVerseQuery, book, chapter],
  );
  const onDouble = useCallback((verse: BibleVerse) => addBibleVerse(book, chapter, verse), [book, chapter]);
  return (
    <>
      <FilterField value={b.searchVerseQuery} onChange={b.setSearchVerseQuery} placeholder="Buscar versículo..." label="Buscar versículo" />
      {b.bibleVerses.length === 0 ? (
        <p className="py-4 text-sm opacity-70">Nenhum versículo encontrado.</p>
      ) : (
        <div className="grid grid-cols-5 gap-1" data-testid="bible-verses">
          {b.bibleVerses.map((v) => (
            <VerseButton key={v.number} verse={v} active={isThisChapter && index === v.number - 1} onSingle={onSingle} onDouble={onDouble} />
          ))}
        </div>
      )}
    </>
  );
}
