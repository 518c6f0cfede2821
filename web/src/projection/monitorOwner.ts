// The one owner of the monitor decision, started once by the console's boot.
// It reads the monitors (at once when the back end says one came or went, and
// every 3 s as a backstop), knows which one holds the console, whether the
// operator chose the selection in this run (the UI store's
// `hasManuallyChangedMonitor`), the monitor remembered from the last projection
// (`lastProjectedMonitor`) and the pause, and it alone moves the selection by
// itself. The tabs only read the UI store (`useMonitors`) and call
// `chooseMonitor`.
//
// Its rules: the projection never goes to the console's monitor while another
// monitor is connected unless the operator picked it in this run; a monitor
// that appears while the selection is a default becomes the selection; and no
// answer, poll or window check ever moves the selection to the console's
// monitor.
import { commands, listen, type Unlisten } from "../bridge";
import { reportError } from "../diagnostics";
import { useUiStore } from "../frame";
import type { MonitorInfo } from "../slides";
import {
  backEndPauseAge,
  backEndResumed,
  installMonitorFollow,
  pauseProjectionFor,
  pausedByBackEnd,
  resumeProjectionOn,
  returnProjectionTo,
} from "./controls";
import { defaultMonitorOf, findConsoleMonitor, freeMonitorOf } from "./monitorChoice";
import { useProjectionStore } from "./projectionStore";

export const MONITOR_POLL_MS = 3000;
/** After "monitors-changed", an answer without the selected monitor is read again this much later to confirm it. */
export const CONFIRM_READ_MS = 300;
/**
 * How long the projection's monitor must have been gone before the projection
 * goes to another free monitor: a projector changing its input or an HDMI
 * switcher drops the signal for a second or so, and reads happen to fall
 * inside such a drop-out as easily as outside it.
 */
export const MOVE_AFTER_MS = 3000;

type Trigger = "first" | "poll" | "event" | "confirm" | "deadline";

/**
 * The monitor the projection stood on before this owner moved it elsewhere by
 * itself (`movedTo`), and whether the operator had chosen it: when it returns
 * while the projection is still where it was moved, the projection goes back.
 */
interface Home {
  monitor: string;
  manual: boolean;
  movedTo: string;
}

const owner = {
  first: null as Promise<void> | null,
  generation: 0,
  timer: null as ReturnType<typeof setInterval> | null,
  confirm: null as ReturnType<typeof setTimeout> | null,
  unlisten: [] as Unlisten[],
  unfollow: null as (() => void) | null,
  // Answers in a row that lacked the selected monitor.
  missing: 0,
  // Answers in a row that listed the monitor the back end paused for, while
  // its word that the projection is back has not come.
  awaitingBackEnd: 0,
  // When the answers began to lack the selected monitor (outside a pause).
  missingSince: 0,
  // A read due when the lost monitor has been gone long enough to move.
  deadline: null as ReturnType<typeof setTimeout> | null,
  home: null as Home | null,
  // A monitor came while a projection stood on a projector: the default moves
  // once nothing is on screen there any more, for the next start.
  defaultPending: false,
  // The reads run one after the other, so two answers never decide at once.
  reads: Promise.resolve() as Promise<void>,
};

const listKey = (list: MonitorInfo[]) => JSON.stringify(list);
const namesOf = (list: MonitorInfo[]) => list.map((m) => m.name).join(",");
const ui = useUiStore.getState;

function read(trigger: Trigger): Promise<void> {
  const generation = owner.generation;
  owner.reads = owner.reads.then(async () => {
    if (generation !== owner.generation) return;
    let list: MonitorInfo[];
    try {
      list = await commands.get_monitors();
    } catch (error) {
      if (trigger === "first") reportError("monitors.get", error);
      return;
    }
    if (generation !== owner.generation) return;
    try {
      await decide(list, trigger, generation);
    } catch (error) {
      // A failed decision must not end the chain of reads.
      reportError("monitors.get", error);
    }
  });
  return owner.reads;
}

async function decide(list: MonitorInfo[], trigger: Trigger, generation: number): Promise<void> {
  const before = ui().availableMonitors;
  const changed = namesOf(before) !== namesOf(list);
  if (listKey(before) !== listKey(list) && list.length > 0) ui().setAvailableMonitors(list);
  // An empty answer is the window system between two states: it changes nothing.
  if (list.length === 0) {
    owner.missing = 0;
    return;
  }
  const held = await findConsoleMonitor(list);
  if (generation !== owner.generation) return;
  const remembered = ui().lastProjectedMonitor;
  const listed = (name: string | null) => name !== null && list.some((m) => m.name === name);
  const paused = useProjectionStore.getState().pausedMonitor;
  const selected = ui().selectedMonitor;
  if (goHome(listed, paused, selected)) return;

  if (paused !== null) {
    // Back on the lost monitor, or on another one that does not hold the
    // console; the console's own monitor takes it only by the operator's choice.
    if (listed(paused)) {
      owner.missing = 0;
      // The back end puts the window back on its returning monitor and says
      // so; this read resumes only if that word never comes.
      if (pausedByBackEnd() && ++owner.awaitingBackEnd < 2) return;
      owner.awaitingBackEnd = 0;
      resumeProjectionOn(paused);
      return;
    }
    owner.awaitingBackEnd = 0;
    const free = freeMonitorOf(list, held, remembered);
    if (free === null) {
      owner.missing = 0;
      return;
    }
    // The back end's pause came at once: a drop-out shorter than MOVE_AFTER_MS
    // must not send the projection to another monitor, however many reads
    // fall inside it.
    const age = backEndPauseAge();
    if (age !== null && age < MOVE_AFTER_MS) {
      scheduleDeadline(MOVE_AFTER_MS - age, generation);
      return;
    }
    owner.missing = 0;
    rememberHome(paused, free);
    ui().setHasManuallyChangedMonitor(false);
    resumeProjectionOn(free);
    return;
  }
  owner.awaitingBackEnd = 0;
  if (!selected) {
    ui().setSelectedMonitor(defaultMonitorOf(list, held, remembered));
    return;
  }
  if (listed(selected)) {
    owner.missing = 0;
    owner.missingSince = 0;
    // A monitor came or went while the selection is only a default: the
    // default may be another monitor now (the projector plugged in after the
    // start). Never the console's: the default is the console's monitor only
    // when nothing else is connected, and then it is the selection already.
    if ((changed || owner.defaultPending) && !ui().hasManuallyChangedMonitor) {
      const next = defaultMonitorOf(list, held, remembered);
      owner.defaultPending = false;
      if (next === null || next === selected) return;
      // A projection on screen on a projector stays there: a monitor woken
      // during the service (a television on the second output) takes the
      // selection for the next start. One on the console's monitor moves.
      if (useProjectionStore.getState().isProjecting && selected !== held) {
        owner.defaultPending = true;
        return;
      }
      ui().setSelectedMonitor(next);
    }
    return;
  }
  // One answer of the window system can lack a monitor that is still there
  // (seen while a window goes full screen on another monitor): the selection
  // moves, or the projection pauses, only when two answers in a row lack it.
  // After "monitors-changed" the second answer is asked for at once.
  if (owner.missing === 0) owner.missingSince = Date.now();
  if (++owner.missing < 2) {
    if (trigger === "event") scheduleConfirm(generation);
    return;
  }
  const next = freeMonitorOf(list, held, remembered);
  if (next !== null) {
    // Another monitor takes it only once the selected one has been gone long
    // enough, as after the back end's word.
    const gone = Date.now() - owner.missingSince;
    if (gone < MOVE_AFTER_MS) {
      scheduleDeadline(MOVE_AFTER_MS - gone, generation);
      return;
    }
    owner.missing = 0;
    owner.missingSince = 0;
    rememberHome(selected, next);
    ui().setHasManuallyChangedMonitor(false);
    ui().setSelectedMonitor(next);
  } else {
    owner.missing = 0;
    owner.missingSince = 0;
    pauseProjectionFor(selected);
  }
}

/** This owner moves the projection from `from`, which went away, to `to`. */
function rememberHome(from: string, to: string): void {
  // Moved on again: home is still where the operator had it.
  const monitor = owner.home !== null && owner.home.movedTo === from ? owner.home.monitor : from;
  const manual = owner.home !== null && owner.home.movedTo === from ? owner.home.manual : ui().hasManuallyChangedMonitor;
  owner.home = { monitor, manual, movedTo: to };
}

/**
 * The monitor the projection was moved away from is back while the projection
 * still stands where this owner put it: it goes back there (the operator's
 * choice, if it was one, with it). A monitor that merely appears never takes
 * a running projection; this one is where the operator had it.
 */
function goHome(listed: (name: string | null) => boolean, paused: string | null, selected: string | null): boolean {
  const home = owner.home;
  if (home === null || !listed(home.monitor)) return false;
  owner.home = null;
  if ((paused ?? selected) !== home.movedTo) return false;
  owner.missing = 0;
  owner.missingSince = 0;
  ui().setHasManuallyChangedMonitor(home.manual);
  if (paused !== null) resumeProjectionOn(home.monitor);
  else returnProjectionTo(home.monitor);
  return true;
}

function scheduleDeadline(ms: number, generation: number): void {
  if (owner.deadline !== null) clearTimeout(owner.deadline);
  owner.deadline = setTimeout(() => {
    owner.deadline = null;
    if (generation === owner.generation) void read("deadline");
  }, ms);
}

function scheduleConfirm(generation: number): void {
  if (owner.confirm !== null) clearTimeout(owner.confirm);
  owner.confirm = setTimeout(() => {
    owner.confirm = null;
    if (generation === owner.generation) void read("confirm");
  }, CONFIRM_READ_MS);
}

/**
 * Starts the owner once for the console page: the follow of the selection, the
 * listener of "monitors-changed", the poll, and the first read, whose promise
 * is returned (it settles once the first selection is made).
 */
export function startMonitorOwner(): Promise<void> {
  if (owner.first) return owner.first;
  owner.unfollow = installMonitorFollow();
  owner.unlisten = [
    listen("monitors-changed", () => void read("event")),
    // The back end's word needs no second read: it asked the window system.
    listen("projection-paused", ({ monitor }) => {
      if (ui().selectedMonitor !== monitor || useProjectionStore.getState().pausedMonitor !== null) return;
      owner.missing = 0;
      pauseProjectionFor(monitor, true);
    }),
    listen("projection-resumed", ({ monitor, shown }) => backEndResumed(monitor, shown)),
  ];
  owner.timer = setInterval(() => void read("poll"), MONITOR_POLL_MS);
  owner.first = read("first");
  return owner.first;
}

/**
 * The operator's choice of a monitor, from any tab: it stands for the rest of
 * this run (a monitor plugged in later does not take it), and it ends a pause
 * there, the console's own monitor included. Choosing the monitor that went
 * away keeps the pause.
 */
export function chooseMonitor(name: string): void {
  owner.home = null;
  ui().setHasManuallyChangedMonitor(true);
  const paused = useProjectionStore.getState().pausedMonitor;
  if (paused === null) ui().setSelectedMonitor(name);
  else if (name !== paused) resumeProjectionOn(name);
}

/** Reads the monitors now, as a poll would (tests). */
export function readMonitorsNow(): Promise<void> {
  return read("poll");
}

/** Stops the owner and forgets its state (tests). */
export function stopMonitorOwner(): void {
  owner.generation++;
  if (owner.timer !== null) clearInterval(owner.timer);
  if (owner.confirm !== null) clearTimeout(owner.confirm);
  if (owner.deadline !== null) clearTimeout(owner.deadline);
  owner.unlisten.forEach((unlisten) => unlisten());
  owner.unfollow?.();
  owner.first = null;
  owner.timer = null;
  owner.confirm = null;
  owner.deadline = null;
  owner.unlisten = [];
  owner.unfollow = null;
  owner.missing = 0;
  owner.missingSince = 0;
  owner.home = null;
  owner.awaitingBackEnd = 0;
  owner.defaultPending = false;
  owner.reads = Promise.resolve();
}
