// What a phone's command does in the console: the same stores and projection
// controls the operator's clicks use, chosen by the console's state.
import type { Json, Song } from "../bridge";
import { bibleChapterItem, bibleVersesOf, loadBibleTranslation, useBibleStore } from "../bible";
import { stopClockProjection, useClockStore } from "../clock";
import {
  buildSlidePayload,
  buildSlides,
  currentProjectionTab,
  isBibleItem,
  lastSendResult,
  nextSlide,
  prevSlide,
  selectedMonitorName,
  selectionOfTab,
  selectSlide,
  startProjection,
  stopProjection,
  toggleFreezeForTab,
  useProjectionStore,
  type TabGroup,
} from "../projection";
import { selectSong, useSongStore } from "../songs";
import {
  argsOf,
  bibleStartIndex,
  buildSnapshot,
  BUSY,
  consoleStateOf,
  failure,
  isInteger,
  OK,
  okWith,
  STALE,
  type Args,
  type ConsoleState,
  type RemoteCommand,
  type RemoteResult,
  type RemoteSnapshot,
} from "./model";

type Handler = (args: Args) => Promise<RemoteResult> | RemoteResult;
type Cell = Handler | RemoteResult;

export function consoleState(): ConsoleState {
  const p = useProjectionStore.getState();
  return consoleStateOf(p.isProjecting, p.isFrozen, useClockStore.getState().isProjectingClock);
}

/**
 * Sets the tab's slide index and starts the projection there; a start that
 * fails leaves nothing projecting. The answer comes once the slide was handed
 * to the projection window, or its failure.
 */
async function startOnTab(tab: TabGroup, index: number): Promise<RemoteResult> {
  // The clock or the countdown holds the screen. The console reaches a song
  // from there only through its stop question, whose "Parar e Trocar" stops
  // the clock; a phone that projects a song has made that choice. Left
  // running, the clock's next tick would cover the song within a second.
  if (useClockStore.getState().isProjectingClock) stopClockProjection();
  selectionOfTab(tab).setIndex(index);
  if (await startProjection(tab, selectedMonitorName(), true)) return OK;
  useProjectionStore.getState().setIsProjecting(false);
  return failure("projection_failed");
}

function projectSong(args: Args): Promise<RemoteResult> | RemoteResult {
  const song = args.song;
  if (typeof song !== "object" || song === null || typeof (song as Song).content !== "string") {
    return failure("song_not_found");
  }
  selectSong(song as Song);
  return startOnTab("songs", 0);
}

function projectPlaylistEntry(args: Args): Promise<RemoteResult> | RemoteResult {
  const position = args.position;
  const entry = isInteger(position) ? useSongStore.getState().playlist[position] : undefined;
  if (!entry) return failure("playlist_position");
  selectSong(entry);
  return startOnTab("songs", 0);
}

async function projectBible(args: Args): Promise<RemoteResult> {
  const { book: name, chapter } = args;
  if (typeof name !== "string" || !isInteger(chapter)) return failure("args");
  const books = await loadBibleTranslation(useBibleStore.getState().bibleVersion);
  const book = books.find((b) => b.name === name);
  const item = bibleChapterItem(book, chapter);
  if (!item) return failure("bible_passage");
  // A verse the chapter lacks would select the passage and then fail to start
  // with the operator's screen left on another item.
  const start = bibleStartIndex(args.verses);
  if (start >= bibleVersesOf(book, chapter).length) return failure("index");
  // The load may have taken a while; the operator may have frozen meanwhile.
  if (consoleState() === "frozen") return BUSY;
  useBibleStore.getState().setSelectedBibleSong(item);
  return startOnTab("bible", start);
}

async function stepBy(args: Args, delta: 1 | -1): Promise<RemoteResult> {
  const tab = currentProjectionTab();
  if (args.expectedIndex !== selectionOfTab(tab).index) return STALE;
  const outcome = (delta > 0 ? nextSlide : prevSlide)(tab, selectedMonitorName());
  if (outcome === "moved" && !(await lastSendResult())) return failure("projection_failed");
  return okWith({ stopped: outcome === "stopped" });
}

async function gotoSlide(args: Args): Promise<RemoteResult> {
  const tab = currentProjectionTab();
  const index = args.index;
  const count = buildSlides(selectionOfTab(tab).item).length;
  if (!isInteger(index) || index < 0 || index >= count) return failure("index");
  selectSlide(tab, selectedMonitorName(), index);
  return (await lastSendResult()) ? OK : failure("projection_failed");
}

function toggleFreeze(): RemoteResult {
  toggleFreezeForTab(currentProjectionTab());
  return OK;
}

async function clearProjection(): Promise<RemoteResult> {
  await stopProjection();
  return OK;
}

const next: Handler = (args) => stepBy(args, 1);
const prev: Handler = (args) => stepBy(args, -1);

/**
 * The phone's commands by console state: a handler, or the result it stands for.
 * While the clock holds the screen no slide is on it: a step or a freeze would
 * act on a song nobody sees (on the clock's tab the console's own keys do not
 * step either), so the phone hears busy.
 */
export const REMOTE_COMMANDS: Record<string, Record<ConsoleState, Cell>> = {
  projectSong: { idle: projectSong, projecting: projectSong, frozen: BUSY, clock: projectSong },
  projectBible: { idle: projectBible, projecting: projectBible, frozen: BUSY, clock: projectBible },
  selectFromPlaylist: { idle: projectPlaylistEntry, projecting: projectPlaylistEntry, frozen: BUSY, clock: projectPlaylistEntry },
  next: { idle: BUSY, projecting: next, frozen: BUSY, clock: BUSY },
  prev: { idle: BUSY, projecting: prev, frozen: BUSY, clock: BUSY },
  goto: { idle: BUSY, projecting: gotoSlide, frozen: BUSY, clock: BUSY },
  freeze: { idle: BUSY, projecting: toggleFreeze, frozen: OK, clock: BUSY },
  unfreeze: { idle: OK, projecting: OK, frozen: toggleFreeze, clock: OK },
  clear: { idle: OK, projecting: clearProjection, frozen: BUSY, clock: clearProjection },
};

/** Reads are answered in every state; all but the version load the translation. */
async function handleRead(name: string, args: Args): Promise<RemoteResult> {
  const version = useBibleStore.getState().bibleVersion;
  if (name === "bibleVersion") return okWith({ version });
  const books = await loadBibleTranslation(version);
  if (name === "bibleBooks") {
    return okWith({
      version,
      books: books.map((b) => ({ name: b.name, abbrev: b.abbrev, chapters: b.chapters.length })),
    });
  }
  const book = books.find((b) => b.name === args.book);
  if (!book) return failure("bible_book");
  if (name === "bibleChapters") return okWith({ chapters: book.chapters.length });
  if (name === "bibleVerses" && isInteger(args.chapter)) {
    return okWith({ verses: bibleVersesOf(book, args.chapter) as unknown as Json });
  }
  return failure("args");
}

export async function handleRemoteCommand(command: RemoteCommand): Promise<RemoteResult> {
  try {
    const args = argsOf(command.args);
    if (command.kind === "read") return await handleRead(command.name, args);
    // Own keys only: "constructor" or "__proto__" from a phone is no command.
    const row = Object.hasOwn(REMOTE_COMMANDS, command.name) ? REMOTE_COMMANDS[command.name] : undefined;
    if (!row) return failure("unknown_command");
    const cell = row[consoleState()];
    return typeof cell === "function" ? await cell(args) : cell;
  } catch (error) {
    return failure(error instanceof Error ? error.message : "command_failed");
  }
}

/** The console's state as the phones see it, read from the stores now. */
export function buildRemoteSnapshot(): RemoteSnapshot {
  const tab = currentProjectionTab();
  const projection = useProjectionStore.getState();
  const selection = selectionOfTab(tab);
  // The phones mark the snapshot's item as the one on the projector ("Na tela").
  // Once the projection has ended (a step past the last slide, a stop) or the
  // clock holds the screen, no song or passage is there, whatever stays selected.
  const onScreen = projection.isProjecting && !useClockStore.getState().isProjectingClock;
  const item = onScreen ? selection.item : null;
  const index = selection.index;
  const slides = buildSlides(item);
  return buildSnapshot({
    isProjecting: projection.isProjecting,
    isFrozen: projection.isFrozen,
    item,
    isBible: isBibleItem(item),
    slides,
    activeIndex: index,
    playlist: useSongStore.getState().playlist,
    bibleVersion: useBibleStore.getState().bibleVersion,
    payload: item ? buildSlidePayload(item, slides, index) : undefined,
  });
}
