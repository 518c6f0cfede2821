import type { FakeBridge } from "../bridge/fake";
import type { MonitorInfo } from "../slides";

/** A 1920 × 1080 monitor at scale 1 whose left edge is at `x`. */
export function testMonitor(name: string, x = 0): MonitorInfo {
  return { name, label: name, width: 1920, height: 1080, scale_factor: 1, position_x: x, position_y: 0 };
}

/** Projection windows that the fake creates on request and whose page says it is ready once it has loaded. */
export function answerProjectionWindows(fake: FakeBridge): void {
  fake.answer("plugin:webview|create_webview_window", (args) => {
    fake.windows.add((args.options as { label: string }).label);
    setTimeout(() => fake.emitNative("projection-ready", {}), 0);
    return null;
  });
}

/**
 * The console window (1200 × 800) with its left edge at `consoleX`, and
 * projection windows that stand where they were created and whose page says it
 * is ready once it has loaded.
 */
export function answerWindowsWithConsoleAt(fake: FakeBridge, consoleX: number): void {
  let projectionAt = { x: 0, y: 0 };
  fake.answer("plugin:webview|create_webview_window", (args) => {
    const options = args.options as { label: string; x: number; y: number };
    fake.windows.add(options.label);
    projectionAt = { x: options.x, y: options.y };
    setTimeout(() => fake.emitNative("projection-ready", {}), 0);
    return null;
  });
  fake.answer("plugin:window|outer_position", (args) => (args.label === "main" ? { x: consoleX, y: 100 } : projectionAt));
  fake.answer("plugin:window|inner_size", () => ({ width: 1200, height: 800 }));
}
