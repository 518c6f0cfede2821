import { invoke } from "./invoke";
import { currentTransport, onTransport, type IncomingEvent } from "./transport";
import type { ProjectionPayload } from "../slides";
import type { RemoteInfo } from "./commands";

/** Bytes written so far by an update download; total is 0 when the server gave no length. */
export interface DownloadProgress {
  downloaded: number;
  total: number;
}

/** The stable-channel updater's report while it downloads and installs. */
export type UpdaterDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

/** Payloads of the named events the pages exchange. */
export interface EventMap {
  update_projection: ProjectionPayload;
  "projection-ready": Record<string, never>;
  "projection-painted": { token: number };
  "projection-clear": { token: number };
  "projection-cleared": { token: number };
  /** `request`: the number the console gave its own `close_projection`, when it did. */
  "projection-closed": { reason: "hidden" | "destroyed" | string; request?: number };
  "projection-key-press": { key: string };
  /** A monitor was added or removed (a removed monitor's projection window is already hidden). */
  "monitors-changed": Record<string, never>;
  /** The back end hid the projection window: the monitor it stood on went away. */
  "projection-paused": { monitor: string };
  /** That monitor is back; `shown`: the back end is showing what the window held there again. */
  "projection-resumed": { monitor: string; shown: boolean };
  "remote-command": {
    cmdId: number;
    clientId: string;
    kind: "cmd" | "read";
    name: string;
    args: unknown;
  };
  "remote-devices": { count: number };
  "remote-code-rotated": Record<string, never>;
  "remote-interface-lost": Record<string, never>;
  "remote-info": RemoteInfo;
  "update-download-progress": DownloadProgress;
  "updater-download-event": UpdaterDownloadEvent;
  "open-guide": unknown;
  "spike-tick": { mode: string; sentMs: number };
}

export type EventName = keyof EventMap;
export type Unlisten = () => void;
type Handler = (payload: unknown, event: IncomingEvent) => void;

const handlers = new Map<string, Set<Handler>>();

function deliver(e: IncomingEvent): void {
  const set = handlers.get(e.event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(e.payload, e);
    } catch (error) {
      console.error(`[bridge] Erro no ouvinte de ${e.event}:`, error);
    }
  }
}

onTransport((t) => t.connect(deliver));

/** Listens to an event of this window; returns the function that stops listening. */
export function listen<K extends EventName>(
  event: K,
  handler: (payload: EventMap[K]) => void,
  options: { signal?: AbortSignal } = {},
): Unlisten {
  currentTransport();
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const h: Handler = (payload) => handler(payload as EventMap[K]);
  set.add(h);
  let active = true;
  const unlisten = () => {
    if (!active) return;
    active = false;
    handlers.get(event)?.delete(h);
  };
  options.signal?.addEventListener("abort", unlisten, { once: true });
  return unlisten;
}

/** Waits for the next occurrence of an event. */
export function once<K extends EventName>(event: K, options: { signal?: AbortSignal } = {}): Promise<EventMap[K]> {
  return new Promise((resolve, reject) => {
    const stop = listen(
      event,
      (payload) => {
        stop();
        resolve(payload);
      },
      options,
    );
    options.signal?.addEventListener("abort", () => reject(options.signal?.reason), { once: true });
  });
}

/** Sends an event to the native listeners and to every window, this one included. */
export function emit<K extends EventName>(event: K, payload: EventMap[K]): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}

/** Sends an event to the window with the given label. */
export function emitTo<K extends EventName>(target: string, event: K, payload: EventMap[K]): Promise<void> {
  return invoke<void>("plugin:event|emit_to", { target, event, payload });
}
