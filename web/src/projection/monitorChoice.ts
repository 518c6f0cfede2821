// Which monitor the projection may take when the operator has not named one:
// never the screen the console stands on while another one is connected, so
// that the lyrics never cover the operator's own screen by themselves.
import { MAIN_WINDOW_LABEL, windows as win } from "../bridge";
import type { MonitorInfo } from "../slides";

export interface ConsoleRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The monitor that holds the console: the one under the middle of its window
 * (physical pixels, as the monitor list gives them). Without a known window,
 * or with its middle on no monitor, the first listed monitor stands for it: the
 * start-up puts the console on the primary monitor, which the window system
 * lists first.
 */
export function consoleMonitorOf(monitors: MonitorInfo[], rect: ConsoleRect | null): string | null {
  if (monitors.length === 0) return null;
  if (rect) {
    const cx = rect.x + rect.width / 2;
    const cy = rect.y + rect.height / 2;
    const holder = monitors.find(
      (m) => cx >= m.position_x && cx < m.position_x + m.width && cy >= m.position_y && cy < m.position_y + m.height,
    );
    if (holder) return holder.name;
  }
  return monitors[0].name;
}

/**
 * A monitor the projection may take by itself: the remembered one when it is
 * connected and does not hold the console, else the first that does not hold
 * the console; nothing when only the console's monitor is there.
 */
export function freeMonitorOf(monitors: MonitorInfo[], consoleMonitor: string | null, remembered: string | null): string | null {
  const free = monitors.filter((m) => m.name !== consoleMonitor);
  return (free.find((m) => m.name === remembered) ?? free[0])?.name ?? null;
}

/**
 * The monitor the projection goes to when the operator has named none in this
 * run: a free one (above), or the console's own when it is the only monitor.
 * A remembered monitor that holds the console never wins over a free one: one
 * session on a laptop alone must not send every later service over the console.
 */
export function defaultMonitorOf(monitors: MonitorInfo[], consoleMonitor: string | null, remembered: string | null): string | null {
  if (monitors.length === 0) return null;
  return freeMonitorOf(monitors, consoleMonitor, remembered) ?? monitors[0].name;
}

/** The console window's rectangle, or nothing when the shell cannot tell. */
export async function consoleRect(): Promise<ConsoleRect | null> {
  try {
    const [position, size] = await Promise.all([
      win.outerPosition(MAIN_WINDOW_LABEL),
      win.innerSize(MAIN_WINDOW_LABEL),
    ]);
    return { x: position.x, y: position.y, width: size.width, height: size.height };
  } catch {
    return null;
  }
}

/** The monitor that holds the console, asking the shell where it stands (no question with one monitor). */
export async function findConsoleMonitor(monitors: MonitorInfo[]): Promise<string | null> {
  if (monitors.length < 2) return monitors[0]?.name ?? null;
  return consoleMonitorOf(monitors, await consoleRect());
}
