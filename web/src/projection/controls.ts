// The console's side of projection: the send queue (newest wins, nothing while
// frozen) and the start, stop, freeze and step controls.
import { commands, listen, type Unlisten } from "../bridge";
import { reportError, trackEvent } from "../diagnostics";
import { useUiStore, type Tab } from "../frame";
import { useSettingsStore } from "../settings";
import { useProjectionStore } from "./projectionStore";
import {
  buildSlidePayload,
  buildSlides,
  isBibleItem,
  pickSlideSettings,
  slideBackground,
  slideTitle,
  type SlideItem,
  type SlidePayload,
} from "./slideModel";
import { ownProjectionOnScreen, projectAgain, registerReprojection, takeScreen } from "./screenOwner";
import {
  adoptRestoredWindow,
  parkProjectionWindow,
  resetProjectionMonitor,
  sendToProjectionWindow,
  unparkProjectionWindow,
} from "./windowManager";

export type TabGroup = "songs" | "bible";
export const tabGroup = (tab: Tab | string | null | undefined): TabGroup => (tab === "bible" ? "bible" : "songs");

export interface Selection {
  item: SlideItem | null;
  index: number;
  setIndex: (index: number) => void;
}

// The songs and the Bible register what is selected in their tabs, so that the
// controls read it without importing them.
const selections = new Map<TabGroup, () => Selection>();
const NOTHING_SELECTED: Selection = { item: null, index: -1, setIndex: () => {} };

/** Registers how `group`'s tab tells its selected item and slide. */
export function registerSelection(group: TabGroup, of: () => Selection): void {
  selections.set(group, of);
}

export function selectionOfTab(tab: Tab | string | null | undefined): Selection {
  return selections.get(tabGroup(tab))?.() ?? NOTHING_SELECTED;
}

// ---------- send queue ----------

const queue = {
  sentKey: "",
  generation: 0,
  tail: Promise.resolve() as Promise<unknown>,
  last: Promise.resolve(true),
};

const keyOf = (monitor: string, payload: SlidePayload) => `${monitor}:${JSON.stringify(payload)}`;

async function deliver(monitor: string, payload: SlidePayload, closed: () => boolean): Promise<void> {
  const mode = payload.projectionMode ?? useSettingsStore.getState().projectionMode;
  const slide = {
    monitor,
    title: payload.title ?? "",
    content: payload.content,
    background: payload.background ? payload.background : null,
    itemType: payload.itemType ?? "song",
    titleColor: payload.titleColor,
    lyricsColor: payload.lyricsColor,
    titleFont: payload.titleFont,
    titleSize: payload.titleSize,
    titleWeight: payload.titleWeight,
    lyricsFont: payload.lyricsFont,
    lyricsSize: payload.lyricsSize,
    lyricsWeight: payload.lyricsWeight,
    projectionMode: mode,
    titleArea: payload.titleArea,
    contentArea: payload.contentArea,
    lyricsArea: payload.lyricsArea,
    bibleTitleArea: payload.bibleTitleArea,
    bibleContentArea: payload.bibleContentArea,
  };
  await sendToProjectionWindow(monitor, async () => {
    if (closed()) return;
    await commands.project_slide(slide);
  });
}

/** Queues a slide; true when delivered, skipped for a newer one, or frozen; false when delivery failed. */
export function sendSlide(monitor: string, payload: SlidePayload): Promise<boolean> {
  if (useProjectionStore.getState().isFrozen) return Promise.resolve(true);
  // The slide holds the screen from now, paused or not: the resume projects it.
  takeScreen("slides");
  // Paused on the console's own finding: nothing reaches a screen, and the
  // slide is sent again when the projection resumes. On the back end's word
  // the slide goes on to the back end, which keeps it for the return.
  if (sendsHeldByPause()) {
    queue.sentKey = "";
    return Promise.resolve(true);
  }
  const key = keyOf(monitor, payload);
  queue.sentKey = key;
  const mine = ++queue.generation;
  const closed = watchForClose();
  const result = queue.tail.then(async () => {
    if (queue.generation !== mine) return true;
    try {
      await deliver(monitor, payload, closed);
      return true;
    } catch (error) {
      console.error("[projection] Erro ao projetar slide:", error);
      reportError("projection", error);
      // Let the live follow send this slide again instead of believing it is on screen.
      if (queue.sentKey === key) queue.sentKey = "";
      return false;
    }
  });
  queue.tail = result;
  queue.last = result;
  return result;
}

export function sendSlideIfChanged(monitor: string, payload: SlidePayload): void {
  if (keyOf(monitor, payload) !== queue.sentKey) void sendSlide(monitor, payload);
}

export function clearSentKey(): void {
  queue.sentKey = "";
}

/** The outcome of the newest queued send, waiting for sends queued while it runs. */
export async function lastSendResult(): Promise<boolean> {
  for (;;) {
    const newest = queue.last;
    const ok = await newest;
    if (newest === queue.last) return ok;
  }
}

/** The send queue's state, for tests. */
export function sendQueueState() {
  return { sentKey: queue.sentKey, generation: queue.generation };
}

export function resetSendQueue(): void {
  queue.sentKey = "";
  queue.generation = 0;
  queue.tail = Promise.resolve();
  queue.last = Promise.resolve(true);
  lastStartedTab = "songs";
}

// ---------- closes ----------

// Each time the console goes from projecting nothing to projecting something,
// a new run begins, whoever started it (a slide, a picture, the clock).
let run = 0;
useProjectionStore.subscribe((now, before) => {
  if (now.isProjecting && !before.isProjecting) run++;
});

// The closes the console asked for, by request number, with the run each one
// ended. Their "projection-closed" comes after the command's answer, when the
// operator (or a phone) may already have started the next run.
let lastCloseRequest = 0;
const closesAsked = new Map<number, number>();
const CLOSES_KEPT = 16;

/**
 * Hides the projection (the back end's `close_projection`) for the console.
 * The caller has already ended the projection in the stores.
 */
export async function closeProjection(): Promise<void> {
  const request = ++lastCloseRequest;
  closesAsked.set(request, run);
  for (const old of closesAsked.keys()) {
    if (closesAsked.size <= CLOSES_KEPT) break;
    closesAsked.delete(old);
  }
  await commands.close_projection({ request });
}

/**
 * Marks the start of a send to the projector by any owner of the screen; the
 * check it returns, made right before the command goes out, tells whether the
 * console has closed the projection since. A send still waiting for its window
 * (a picture or a slide projected again after a monitor change, say) must not
 * put back on the projector what the operator has just stopped.
 */
export function watchForClose(): () => boolean {
  const closes = lastCloseRequest;
  return () => lastCloseRequest !== closes;
}

/**
 * Whether a "projection-closed" ends what the console projects now: a close
 * the console asked for ends only the run it was asked in; any other close
 * (another window's, the window destroyed) ends whatever runs.
 */
export function closeEndsProjection(event: { reason: string; request?: number }): boolean {
  if (event.reason !== "hidden" || typeof event.request !== "number") return true;
  const ended = closesAsked.get(event.request);
  return ended === undefined || ended === run;
}

/** The listeners' answer to "projection-closed": the projection ends unless the close was for an earlier run. */
export function projectionClosed(event: { reason: string; request?: number }): void {
  if (!closeEndsProjection(event)) return;
  useProjectionStore.setState({ isProjecting: false, isFrozen: false, frozenContent: null });
  clearSentKey();
  // Slides queued for the projection that ended must not show it again.
  queue.generation++;
}

// ---------- controls ----------

let lastStartedTab: Tab = "songs";

export async function startProjection(tab: Tab, monitor: string, setTab = false): Promise<boolean> {
  const selection = selectionOfTab(tab);
  const slides = buildSlides(selection.item);
  if (!selection.item || slides.length === 0) return false;
  const item = selection.item;
  lastStartedTab = tab;
  useProjectionStore.getState().setIsProjecting(true);
  if (setTab) useProjectionStore.getState().setProjectingTab(tab);
  const index = selection.index >= 0 ? selection.index : 0;
  selection.setIndex(index);
  const payload = buildSlidePayload(item, slides, index);
  const ok = payload ? await sendSlide(monitor, payload) : false;
  // A start that never reached the screen must not leave the console believing it projects.
  if (!ok) useProjectionStore.getState().setIsProjecting(false);
  trackEvent(isBibleItem(item) ? "bible_used" : "song_projected", { title: item.title, collection: item.collection });
  return ok;
}

export async function stopProjection(): Promise<void> {
  const own = ownProjectionOnScreen();
  if (own) {
    own.close();
    return;
  }
  const projection = useProjectionStore.getState();
  if (projection.isFrozen) return;
  projection.setIsProjecting(false);
  projection.setIsFrozen(false);
  clearSentKey();
  queue.generation++;
  // Closed at once, not after the sends still under way: one waiting for its
  // window (a resume's, say) kept the picture on the projector for seconds.
  // The close is numbered before any of them reaches its command, and each
  // drops its command once it sees the close (watchForClose).
  try {
    await closeProjection();
  } catch (error) {
    console.error("Erro ao fechar projeção:", error);
    reportError("projection.close", error);
  }
}

export function toggleFreezeForTab(tab: Tab): void {
  const projection = useProjectionStore.getState();
  if (!projection.isFrozen) {
    const { item, index } = selectionOfTab(tab);
    if (item && index >= 0) {
      const settings = useSettingsStore.getState();
      const s = pickSlideSettings(settings);
      const slides = buildSlides(item, s.projectionMode);
      const bible = isBibleItem(item);
      projection.setFrozenContent({
        type: "slide",
        content: slides[index] ?? "",
        title: slideTitle(item, index, s.showSongNumber),
        background: slideBackground(item, index, s.songBackground, s.songBodyBackground, s.bibleBackground),
        itemType: bible ? "bible" : "song",
        titleColor: bible ? s.bibleTitleColor : s.songTitleColor,
        lyricsColor: bible ? s.bibleLyricsColor : s.songLyricsColor,
        projectionMode: s.projectionMode,
        subtitleFontSize: s.subtitleFontSize,
      });
    }
  }
  projection.setIsFrozen(!projection.isFrozen);
}

function sendIndex(tab: Tab, monitor: string, index: number): Promise<boolean> | undefined {
  const { item } = selectionOfTab(tab);
  if (!item) return undefined;
  const payload = buildSlidePayload(item, buildSlides(item), index);
  return payload ? sendSlide(monitor, payload) : undefined;
}

// The slide is sent before the console's own state changes: that change
// re-renders the console first (React works before any later promise callback),
// and the projector waited 15 to 40 ms for the operator's screen to be redrawn.
export function selectSlide(tab: Tab, monitor: string, index: number): void {
  const selection = selectionOfTab(tab);
  if (useProjectionStore.getState().isProjecting && selection.item) void sendIndex(tab, monitor, index);
  selection.setIndex(index);
}

export type StepResult = "moved" | "stopped" | "noop";

function step(tab: Tab, monitor: string, delta: 1 | -1): StepResult {
  const selection = selectionOfTab(tab);
  const slides = buildSlides(selection.item);
  const target = selection.index + delta;
  if (target < 0 || target >= slides.length) {
    if (delta > 0) {
      void stopProjection();
      return "stopped";
    }
    return "noop";
  }
  void sendIndex(tab, monitor, target);
  selection.setIndex(target);
  return "moved";
}

export const nextSlide = (tab: Tab, monitor: string) => step(tab, monitor, 1);
export const prevSlide = (tab: Tab, monitor: string) => step(tab, monitor, -1);

/**
 * Puts the projected song or passage back on screen in the current settings
 * when they differ from what was sent. The panel's live follow does this while
 * the panel is mounted; the settings tab, where the panel is not, calls this on
 * every settings change so that a new colour or area reaches the screen at once.
 */
export function followSettingsChange(): void {
  const payload = projectedPayload();
  if (payload) sendSlideIfChanged(selectedMonitorName(), payload);
}

/**
 * The item selected in `group`'s tab was replaced by its saved version (a song
 * edited in the editor): the slide index stays where that slide still exists,
 * else it goes to the last one, and a projected slide shows the new text at
 * once, as after a settings change.
 */
export function followEditedSelection(group: TabGroup): void {
  const selection = selectionOfTab(group);
  const count = buildSlides(selection.item).length;
  if (selection.index >= count) selection.setIndex(count - 1);
  followSettingsChange();
}

/** The projected song's or passage's slide as the current settings draw it; nothing while frozen or idle. */
function projectedPayload(): SlidePayload | undefined {
  const p = useProjectionStore.getState();
  if (!p.isProjecting || p.isFrozen || ownProjectionOnScreen()) return undefined;
  if (p.projectingTab !== "songs" && p.projectingTab !== "bible") return undefined;
  const { item, index } = selectionOfTab(p.projectingTab);
  return item ? buildSlidePayload(item, buildSlides(item), index) : undefined;
}

/** The console and the back end forget the window and the back end destroys it (the stored slide stays). */
function dropWindow(): void {
  resetProjectionMonitor();
  commands.reset_projection_window().catch((error) => console.error("[projection] Erro ao reiniciar janela de projeção:", error));
}

// The projected song or passage is shown again on a monitor by sending its slide.
registerReprojection("slides", (monitor) => {
  const payload = projectedPayload();
  if (payload) void sendSlide(monitor, payload);
});

// Whether the pause holding now is the back end's word: it hid the window for
// a monitor that went, keeps what the owners send meanwhile, and alone puts
// the newest back when that monitor returns. `since`: when its word came.
const pauseOrigin = { fromBackEnd: false, since: 0 };

/** Whether the back end paused the projection and owes the console its "projection-resumed". */
export function pausedByBackEnd(): boolean {
  return useProjectionStore.getState().pausedMonitor !== null && pauseOrigin.fromBackEnd;
}

/** How long the back end's pause has held (ms); null when no such pause holds. */
export function backEndPauseAge(now = Date.now()): number | null {
  return pausedByBackEnd() ? now - pauseOrigin.since : null;
}

/**
 * Whether the owners of the screen hold what they would send: a pause the
 * console found by itself, where the back end may not know the monitor went.
 * During the back end's pause they send on, and the back end stores it.
 */
export function sendsHeldByPause(): boolean {
  return useProjectionStore.getState().pausedMonitor !== null && !pauseOrigin.fromBackEnd;
}

/**
 * The projection's monitor went away: the window stays hidden (the back end
 * hid it) and nothing is shown until the monitor returns or
 * `resumeProjectionOn`. The projection itself goes on, so the operator can
 * keep stepping. `fromBackEnd`: the back end said so ("projection-paused"),
 * and every change goes on to it, stored for the return; otherwise the
 * console's own reads found the monitor gone, the sends queued for it are
 * dropped and every owner of the screen holds its sends.
 */
export function pauseProjectionFor(lostMonitor: string, fromBackEnd = false): void {
  parkProjectionWindow(lostMonitor, fromBackEnd);
  pauseOrigin.fromBackEnd = fromBackEnd;
  pauseOrigin.since = Date.now();
  useProjectionStore.getState().setPausedMonitor(lostMonitor);
  if (fromBackEnd) return;
  queue.sentKey = "";
  queue.generation++;
}

/**
 * The back end put the window back on `monitor`, its monitor that returned,
 * with what it showed there (`shown`), however short the drop-out: the pause
 * ends without a move. The back end already shows the newest content when it
 * was sent everything during its pause; otherwise the owner of the screen
 * sends it now. A frozen projection stays frozen with its picture on screen.
 */
export function backEndResumed(monitor: string, shown: boolean): void {
  if (useProjectionStore.getState().pausedMonitor !== monitor) return;
  const stored = pauseOrigin.fromBackEnd;
  const complete = unparkProjectionWindow();
  adoptRestoredWindow(monitor);
  const current = shown && stored && complete;
  endPause(monitor, !current, !shown);
  // A song's slide that could not reach the back end (its send failed) goes now.
  if (current) followSettingsChange();
}

/**
 * Ends a pause: `monitor` is selected and whoever holds the screen shows its
 * picture there again. The monitor is selected while the pause still holds, so
 * the follow of the selection leaves the work to this call.
 */
export function resumeProjectionOn(monitor: string): void {
  unparkProjectionWindow();
  endPause(monitor, true, true);
}

/**
 * `again`: the owner of the screen projects on `monitor` (nothing there shows
 * its newest content yet). `frozenMoves`: a frozen projection projects again
 * there once unfrozen (its picture is not on that monitor yet).
 */
function endPause(monitor: string, again: boolean, frozenMoves: boolean): void {
  useUiStore.getState().setSelectedMonitor(monitor);
  useProjectionStore.getState().setPausedMonitor(null);
  pauseOrigin.fromBackEnd = false;
  if (again) queue.sentKey = "";
  const p = useProjectionStore.getState();
  if (!p.isProjecting) return;
  if (!p.isFrozen) {
    if (again) projectAgain(monitor);
  } else if (frozenMoves) follow.pending = true;
}

// ---------- the projection follows the selected monitor ----------

const follow = { pending: false, keepWindow: false, stop: null as (() => void) | null };

/**
 * The window on the old monitor goes and whoever holds the screen shows its
 * picture on `monitor`. The reset is asked before the new window: the back end
 * answers commands in the order they were sent, so it cannot destroy the window
 * this move creates. `keepWindow`: the window and its page go along instead
 * (the back end moves a window whose page is loaded to the monitor a send names).
 */
function moveProjectionTo(monitor: string, keepWindow = false): void {
  if (!keepWindow) dropWindow();
  queue.sentKey = "";
  const p = useProjectionStore.getState();
  if (p.isProjecting && !p.isFrozen && p.pausedMonitor === null) projectAgain(monitor);
}

/**
 * Follows every change of the selected monitor, whoever made it (the operator
 * in any tab, or the monitor owner), once for the whole console: the old window
 * goes and what is on screen moves to the new monitor. The first choice (from
 * nothing) keeps the window the start-up prepares; during a pause the resume
 * does the work; while frozen the move waits for the freeze to end, since
 * nothing follows while frozen and the back end would otherwise still hold the
 * old monitor and destroy the window the next send creates.
 */
export function installMonitorFollow(): () => void {
  if (follow.stop) return follow.stop;
  const stops = [
    useUiStore.subscribe((s, prev) => {
      if (s.selectedMonitor === prev.selectedMonitor || !prev.selectedMonitor || !s.selectedMonitor) return;
      const p = useProjectionStore.getState();
      if (p.pausedMonitor !== null) return;
      if (p.isFrozen) {
        follow.pending = true;
        return;
      }
      follow.pending = false;
      moveProjectionTo(s.selectedMonitor, follow.keepWindow);
    }),
    useProjectionStore.subscribe((s, prev) => {
      if (!prev.isFrozen || s.isFrozen || !follow.pending) return;
      follow.pending = false;
      moveProjectionTo(selectedMonitorName());
    }),
  ];
  follow.stop = () => {
    stops.forEach((stop) => stop());
    follow.stop = null;
    follow.pending = false;
  };
  return follow.stop;
}

/**
 * The projection goes back to `monitor`, where the operator had it before the
 * monitor owner moved it away by itself: the window goes along with its page
 * instead of being built again.
 */
export function returnProjectionTo(monitor: string): void {
  follow.keepWindow = true;
  try {
    useUiStore.getState().setSelectedMonitor(monitor);
  } finally {
    follow.keepWindow = false;
  }
}

let escapeListener: Unlisten | null = null;

/**
 * Escape pressed on the projection window stops whatever holds the screen (a
 * song, a passage, a picture, the slideshow or the clock), whichever tab the
 * console shows. Installed once for the console; the panel of the songs and the
 * Bible leaves that key of the projection window to it.
 */
export function installProjectionEscape(): Unlisten {
  if (escapeListener) return escapeListener;
  const unlisten = listen("projection-key-press", ({ key }) => {
    if (key !== "Escape") return;
    if (useProjectionStore.getState().isProjecting || ownProjectionOnScreen()) void stopProjection();
  });
  escapeListener = () => {
    unlisten();
    escapeListener = null;
  };
  return escapeListener;
}

export function currentProjectionTab(): TabGroup {
  const p = useProjectionStore.getState();
  // The clock's tab holds no slides: the slides are still the last started tab's.
  if (p.isProjecting && (p.projectingTab === "songs" || p.projectingTab === "bible")) return p.projectingTab;
  return tabGroup(lastStartedTab);
}

export function selectedMonitorName(): string {
  return useUiStore.getState().selectedMonitor ?? "";
}
