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
