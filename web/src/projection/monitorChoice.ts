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

/** The first monitor that does not hold the console, or nothing when only the console's is there. */
export function projectorMonitorOf(monitors: MonitorInfo[], rect: ConsoleRect | null): string | null {
  const held = consoleMonitorOf(monitors, rect);
  return monitors.find((m) => m.name !== held)?.name ?? null;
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

/** The projector among `monitors`, asking the shell where the console stands. */
export async function findProjectorMonitor(monitors: MonitorInfo[]): Promise<string | null> {
  if (monitors.length < 2) return null;
  return projectorMonitorOf(monitors, await consoleRect());
}
