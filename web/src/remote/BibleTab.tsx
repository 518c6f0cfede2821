import { useEffect, useRef, useState } from "react";
import {
  parseBooks,
  parseVerses,
  runReference,
  runVerses,
  tapVerse,
  versionLabel,
  type BookEntry,
  type VerseEntry,
  type VerseRun,
} from "./model";
import { useRemote } from "./RemoteProvider";
import { BackButton, ConnectionBanner, ListRow, LoadError, PRIMARY, SkeletonRows } from "./widgets";

type Load<T> = { status: "loading" } | { status: "error" } | { status: "ok"; value: T };

export function BibleTab({ onPicked }: { onPicked: () => void }) {
  const { conn, state, send } = useRemote();
  const [books, setBooks] = useState<Load<{ version: string; books: BookEntry[] }>>({ status: "loading" });
  const [book, setBook] = useState<BookEntry | null>(null);
  const [chapter, setChapter] = useState<number | null>(null);
  const [verses, setVerses] = useState<Load<VerseEntry[]>>({ status: "loading" });
  const [run, setRun] = useState<VerseRun | null>(null);
  const [retries, setRetries] = useState(0);
  // The chapter whose verses may still land: an answer for an older choice is dropped.
  const wanted = useRef(0);

  useEffect(() => {
    let live = true;
    setBooks({ status: "loading" });
    void conn.read("bibleBooks").then((reply) => {
      if (!live) return;
      const parsed = reply.status === "ok" ? parseBooks(reply.data) : null;
      setBooks(parsed ? { status: "ok", value: parsed } : { status: "error" });
    });
    return () => {
      live = false;
      wanted.current++;
    };
  }, [conn, retries]);

  const loadChapter = (name: string, number: number) => {
    const request = ++wanted.current;
    setChapter(number);
    setRun(null);
    setVerses({ status: "loading" });
    void conn.read("bibleVerses", { book: name, chapter: number }).then((reply) => {
      if (request !== wanted.current) return;
      const parsed = reply.status === "ok" ? parseVerses(reply.data) : null;
      setVerses(parsed ? { status: "ok", value: parsed } : { status: "error" });
    });
  };

  const version =
    (books.status === "ok" && books.value.version !== "" ? books.value.version : null) ??
    state.snapshot?.bibleVersion ??
    null;

  const project = () => {
    if (!book || chapter === null || !run) return;
    onPicked();
    void send("projectBible", { book: book.name, chapter, verses: runVerses(run) });
  };

  let body;
  let projectBar = null;
  if (books.status === "loading") body = <SkeletonRows count={6} />;
  else if (books.status === "error") body = <LoadError onRetry={() => setRetries((n) => n + 1)} />;
  else if (!book) {
    body = (
      <div className="grid grid-cols-2 gap-2">
        {books.value.books.map((entry) => (
          <button
            key={entry.name}
            type="button"
            onClick={() => setBook(entry)}
            className="min-h-12 truncate rounded-lg bg-raised px-3 text-left active:bg-surface"
          >
            {entry.name}
          </button>
        ))}
      </div>
    );
  } else if (chapter === null) {
    body = (
      <>
        <BackButton label="Livros" onBack={() => setBook(null)} />
        <h3 className="text-lg font-bold">{book.name}</h3>
        <div className="grid grid-cols-5 gap-2">
          {Array.from({ length: book.chapters }, (_, i) => i + 1).map((n) => (
            <button
              key={n}
              type="button"
              aria-label={`Capítulo ${n}`}
              onClick={() => loadChapter(book.name, n)}
              className="h-12 rounded-lg bg-raised font-semibold active:bg-surface"
            >
              {n}
            </button>
          ))}
        </div>
      </>
    );
  } else {
    body = (
      <>
        <BackButton
          label={book.name}
          onBack={() => {
            wanted.current++;
            setChapter(null);
          }}
        />
        <h3 className="text-lg font-bold">{`${book.name} ${chapter}`}</h3>
        {verses.status === "loading" && <SkeletonRows count={5} />}
        {verses.status === "error" && <LoadError onRetry={() => loadChapter(book.name, chapter)} />}
        {verses.status === "ok" && (
          <div className="flex flex-col gap-2">
            {verses.value.map((verse) => {
              const inside = !!run && verse.number >= run.first && verse.number <= run.last;
              return (
                <ListRow key={verse.number} aria-pressed={inside} onClick={() => setRun((r) => tapVerse(r, verse.number))}>
                  <span className="w-8 shrink-0 self-start text-right font-semibold text-accent">{verse.number}</span>
                  <span className="line-clamp-2 min-w-0 flex-1">{verse.text}</span>
                </ListRow>
              );
            })}
          </div>
        )}
      </>
    );
    // Below the list, not over it: a floating button would hide the last
    // verses, and any verse the browser scrolls to along the bottom edge.
    projectBar = (
      <div className="shrink-0 border-t border-white/5 bg-page px-3 py-2">
        <button
          type="button"
          disabled={!run || state.phase === "reconnecting"}
          onClick={project}
          className={`h-12 w-full rounded-xl font-semibold ${PRIMARY}`}
        >
          {run ? `Projetar ${runReference(book.name, chapter, run)}` : "Projetar"}
        </button>
      </div>
    );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-3 pb-3">
        <ConnectionBanner />
        <div className="flex items-center gap-2">
          <h2 className="text-xl font-bold">Bíblia</h2>
          {version && (
            <span className="rounded-full bg-raised px-2 py-0.5 text-xs font-semibold text-accent">{`Versão ${versionLabel(version)}`}</span>
          )}
        </div>
        {body}
      </div>
      {projectBar}
    </div>
  );
}
