// Creates the projection window on the chosen monitor and waits for its page.
import { commands, listen, PROJECTION_PAGE, PROJECTION_WINDOW_LABEL, windows as win } from "../bridge";
import type { MonitorInfo } from "../slides";
import { reportError } from "../diagnostics";
import { defaultMonitorOf, findConsoleMonitor } from "./monitorChoice";

export const PROJECTION_LABEL = PROJECTION_WINDOW_LABEL;
export const PROJECTION_TITLE = "Orvalen — Projeção";
export const READY_TIMEOUT_MS = 5000;
export const PREWARM_READY_TIMEOUT_MS = 8000;
export const MISPLACED_PX = 50;
const DESTROY_PAUSE_MS = 200;

interface ReadySignal {
  promise: Promise<void>;
  settled: boolean;
  settle: () => void;
  // The window this signal waited for is gone or forgotten: its page will never
  // say ready, so waiters stop at once instead of sitting out their time-out.
  abandon: () => void;
}

function newSignal(): ReadySignal {
  const signal = { settled: false } as ReadySignal;
  signal.promise = new Promise<void>((resolve, reject) => {
    signal.settle = () => {
      signal.settled = true;
      resolve();
    };
    signal.abandon = () => reject(new Error("projection ready timeout"));
  });
  signal.promise.catch(() => {});
  return signal;
}

const state = {
  cachedMonitor: "",
  creation: null as Promise<void> | null,
  ready: null as ReadySignal | null,
  listening: false,
  // The window was created or found standing on `cachedMonitor` (the back end
  // shows it full screen once painted), and nothing has reset or replaced it
  // since: a send may go to it at once.
  known: false,
  // The back end hid the window for this monitor, which went away: until the
  // pause ends it keeps what it is sent (stored, not shown) and shows the
  // newest on the monitor's return. `missed`: a send did not reach it.
  parked: null as { monitor: string; missed: boolean } | null,
};

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The monitor asked for is not connected (its cable was pulled, or a projector
 * is switching its input): the window, hidden by the back end with its page
 * loaded, is kept for the monitor's return, and nothing is sent for it.
 */
export class MonitorGoneError extends Error {
  constructor(monitor: string) {
    super(`[projection] Monitor de projeção desconectado: ${monitor}`);
    this.name = "MonitorGoneError";
  }
}

export const isMonitorGone = (error: unknown): error is MonitorGoneError => error instanceof MonitorGoneError;

function installListeners(): void {
  if (state.listening) return;
  state.listening = true;
  state.ready = newSignal();
  listen("projection-ready", () => state.ready?.settle());
  listen("projection-closed", (payload) => {
    if (payload?.reason === "destroyed") replaceReadySignal();
  });
}

function replaceReadySignal(): void {
  state.known = false;
  state.ready?.abandon();
  state.ready = newSignal();
}

export function waitForProjectionReady(ms = READY_TIMEOUT_MS): Promise<void> {
  installListeners();
  const signal = state.ready!;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("projection ready timeout")), ms);
    signal.promise.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (error: Error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

async function waitQuietly(ms: number): Promise<void> {
  try {
    await waitForProjectionReady(ms);
  } catch {
    // A page that never says ready must not hold the projection up.
  }
}

async function destroyProjection(): Promise<void> {
  state.known = false;
  try {
    await win.destroyWindow(PROJECTION_LABEL);
  } catch (error) {
    console.log("[projection] Janela já destruída:", error);
  }
}

const scaleOf = (m: MonitorInfo) => (m.scale_factor ? m.scale_factor : 1);

/**
 * Whether the projection window exists and stands on the monitor called
 * `monitorName`; "gone" when that monitor is not connected.
 */
async function standsOn(monitorName: string): Promise<boolean | "gone"> {
  try {
    if (!(await win.windowExists(PROJECTION_LABEL))) return false;
    const monitors = await commands.get_monitors();
    const m = monitors.find((x) => x.name === monitorName);
    if (!m) return monitors.length > 0 ? "gone" : false;
    const pos = await win.outerPosition(PROJECTION_LABEL);
    return Math.abs(pos.x - m.position_x) <= MISPLACED_PX && Math.abs(pos.y - m.position_y) <= MISPLACED_PX;
  } catch {
    return false;
  }
}

/**
 * A hidden window whose page has loaded goes to `monitorName` instead of being
 * built again there (the back end maps it full screen on the monitor it stands
 * on once its page has painted): loading the page takes seconds on a slow
 * machine, and a projector that comes back must show its picture at once.
 */
async function isShown(): Promise<boolean> {
  try {
    return await win.isVisible(PROJECTION_LABEL);
  } catch {
    return false;
  }
}

async function moveHiddenWindow(monitorName: string): Promise<boolean> {
  if (!monitorName || !state.ready?.settled) return false;
  try {
    if (await win.isVisible(PROJECTION_LABEL)) return false;
    const monitor = (await commands.get_monitors()).find((m) => m.name === monitorName);
    if (!monitor) return false;
    const s = scaleOf(monitor);
    await win.setWindowSize(PROJECTION_LABEL, monitor.width / s, monitor.height / s);
    await win.setWindowPosition(PROJECTION_LABEL, monitor.position_x / s, monitor.position_y / s);
    state.cachedMonitor = monitor.name;
    return true;
  } catch {
    return false;
  }
}

async function ensureCore(monitorName: string, prewarm: boolean): Promise<void> {
  const wait = prewarm ? PREWARM_READY_TIMEOUT_MS : READY_TIMEOUT_MS;
  state.known = false;
  const exists = await win.windowExists(PROJECTION_LABEL);
  const stands = exists && monitorName ? await standsOn(monitorName) : false;
  // Nothing is destroyed or built for a monitor that is merely gone: the
  // parked window and its page wait for it.
  if (stands === "gone") throw new MonitorGoneError(monitorName);
  const reuse = async () => {
    await waitQuietly(wait);
    state.known = !prewarm && state.cachedMonitor === monitorName;
  };
  if (stands && state.cachedMonitor === monitorName) return reuse();
  // A window whose page has loaded is never built again for where it stands:
  // the window manager moves it onto the console while its monitor drops out,
  // and the back end moves and shows it when a send for another monitor
  // overtakes this look. Building it again left the projector without a
  // picture for seconds on a slow machine.
  if (exists && monitorName && state.ready?.settled) {
    if (await moveHiddenWindow(monitorName)) return reuse();
    // Shown: the back end puts a shown window on the monitor a send names.
    if (await isShown()) {
      state.cachedMonitor = monitorName;
      return reuse();
    }
  }
  if (exists) {
    replaceReadySignal();
    await destroyProjection();
    await pause(DESTROY_PAUSE_MS);
  }

  const monitors = await commands.get_monitors();
  if (monitors.length === 0) throw new Error("[projection] Nenhum monitor disponível");
  // A named monitor that is gone is never swapped for another one here: the
  // first listed one is usually the console's own screen.
  const monitor = monitorName ? monitors.find((m) => m.name === monitorName) : monitors[0];
  if (!monitor) throw new MonitorGoneError(monitorName);
  const s = scaleOf(monitor);
  installListeners();
  const result = await win.createWindow({
    label: PROJECTION_LABEL,
    url: PROJECTION_PAGE,
    title: PROJECTION_TITLE,
    x: monitor.position_x / s,
    y: monitor.position_y / s,
    width: monitor.width / s,
    height: monitor.height / s,
    // Always hidden: the back end maps it, full screen, once its page has
    // painted the slide it is shown for. Shown now, the projector would show a
    // blank window and the loading page first.
    visible: false,
    decorations: false,
    resizable: false,
    alwaysOnTop: true,
    focus: false,
    fullscreen: false,
    skipTaskbar: false,
    center: false,
  });
  if (!result.created) {
    const error = new Error(`Falha ao criar janela de projeção: ${result.error}`);
    reportError("projection.createWindow", error);
    throw error;
  }
  state.cachedMonitor = monitor.name;
  await waitQuietly(wait);
  state.known = !prewarm && state.cachedMonitor === monitor.name && monitor.name === monitorName;
  if (prewarm) {
    // A monitor change while the page loaded resets (destroys) this window. An
    // "empty" slide sent now would make the back end record this monitor for a
    // window that is gone, and it would then destroy the window the console
    // creates on the newly chosen monitor while the console believes it projects.
    if (!(await win.windowExists(PROJECTION_LABEL))) {
      state.cachedMonitor = "";
      return;
    }
    // Something sent while the page loaded (the clock's first tick) is stored
    // already, and the back end knows this window's monitor from it: an empty
    // slide now would take its place on screen.
    if ((await commands.get_current_slide()) !== null) return;
    await commands.project_slide({
      monitor: monitor.name,
      title: "",
      content: "",
      background: "/backgrounds/bg-song.png",
      itemType: "empty",
    });
  }
}

async function withCreationLock(work: () => Promise<void>): Promise<void> {
  const run = work();
  const guarded = run.then(
    () => {},
    () => {},
  );
  state.creation = guarded;
  try {
    await run;
  } finally {
    if (state.creation === guarded) state.creation = null;
  }
}

export async function ensureProjectionWindow(monitorName: string): Promise<void> {
  if (state.creation) {
    await state.creation;
    if (state.cachedMonitor === monitorName && (await win.windowExists(PROJECTION_LABEL))) return;
  }
  // Another caller may have started a creation while we looked.
  while (state.creation) await state.creation;
  await withCreationLock(() => ensureCore(monitorName, false));
}

/**
 * Runs `send` (a command that puts something on the projector) for `monitorName`.
 * A step on a window this manager made ready, and nothing replaced since, is
 * sent at once and the window is looked at afterwards: the shell's answers to
 * those looks queue behind the console's own repaint (60–130 ms without a GPU)
 * and must not stand between a key and the projector. A window found gone or
 * misplaced is then made ready again and `send` runs once more.
 */
export async function sendToProjectionWindow(monitorName: string, send: () => Promise<void>): Promise<void> {
  const parked = state.parked;
  if (parked !== null && parked.monitor === monitorName) {
    // The back end stores it for the window it hid and shows the newest once
    // the monitor is back: the projector never shows an older picture first.
    try {
      await send();
    } catch (error) {
      parked.missed = true;
      throw error;
    }
    return;
  }
  const known =
    state.known && !state.creation && state.cachedMonitor === monitorName && state.ready !== null && state.ready.settled;
  let sent = false;
  const sendOnce = async () => {
    sent = true;
    await send();
  };
  try {
    if (!known) {
      await ensureProjectionWindow(monitorName);
      await sendOnce();
      return;
    }
    await sendOnce();
    const stands = await standsOn(monitorName);
    // Gone since: the back end holds what was sent and shows it on the return.
    if (stands === true || stands === "gone") return;
    state.known = false;
    await ensureProjectionWindow(monitorName);
    await sendOnce();
  } catch (error) {
    // A monitor that is merely gone is a pause, not a failure: the back end
    // has hidden the window and keeps what it is sent for the monitor's return.
    if (!isMonitorGone(error)) throw error;
    if (!sent) await send();
  }
}

/**
 * Loads the projection page hidden on `monitor`, the monitor owner's choice.
 * Without one, or when it is not connected, the window goes where the owner's
 * default would put it: never on the console's monitor while another is there.
 */
export async function prewarmProjectionWindow(monitor: string | null | undefined): Promise<void> {
  try {
    if (state.creation) {
      await state.creation;
      if (await win.windowExists(PROJECTION_LABEL)) return;
    }
    while (state.creation) await state.creation;
    await withCreationLock(async () => {
      installListeners();
      const monitors = await commands.get_monitors();
      if (monitors.length === 0) return;
      const chosen = monitors.find((m) => m.name === monitor)?.name;
      await ensureCore(chosen ?? defaultMonitorOf(monitors, await findConsoleMonitor(monitors), null) ?? monitors[0].name, true);
    });
  } catch (error) {
    reportError("projection.prewarm", error);
  }
}

/**
 * The projection's monitor went away: the back end has hidden the window, and
 * its page stays loaded for the projector's return (or the operator's next
 * choice), where the window is only moved. The console forgets where it stood.
 * `byBackEnd`: the back end said so, and it keeps what is sent for `monitor`
 * meanwhile; otherwise the console's own reads found it gone.
 */
export function parkProjectionWindow(monitor: string, byBackEnd: boolean): void {
  state.cachedMonitor = "";
  state.known = false;
  state.parked = byBackEnd ? { monitor, missed: false } : null;
  // Hidden again here when the pause is the console's own finding, in case the
  // back end missed the removal: the window manager would move a window it
  // still shows onto the console. On the back end's word the window is hidden
  // already, and a late hide here could take down what it has put back.
  if (!byBackEnd) win.hideWindow(PROJECTION_LABEL).catch(() => {});
}

/** The pause is over; whether every send made during it reached the back end. */
export function unparkProjectionWindow(): boolean {
  const complete = state.parked === null || !state.parked.missed;
  state.parked = null;
  return complete;
}

/** The back end put the parked window back on `monitor`: the next send reuses it there. */
export function adoptRestoredWindow(monitor: string): void {
  state.cachedMonitor = monitor;
  state.known = false;
}

export function resetProjectionMonitor(): void {
  state.cachedMonitor = "";
  state.known = false;
  state.parked = null;
  replaceReadySignal();
}

/** The window manager's own state, for tests. */
export function windowManagerState() {
  return { cachedMonitor: state.cachedMonitor, creating: state.creation !== null, known: state.known };
}

/** Forgets everything (tests). */
export function resetWindowManager(): void {
  state.cachedMonitor = "";
  state.creation = null;
  state.ready = null;
  state.listening = false;
  state.known = false;
  state.parked = null;
}
