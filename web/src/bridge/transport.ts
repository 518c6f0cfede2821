// The one place that knows how the native side is reached. Everything else in
// bridge/ goes through `currentTransport()`, so tests can swap in the fake.

export interface IncomingEvent {
  event: string;
  payload: unknown;
  source?: string;
}

export interface Transport {
  /** Runs a command; resolves with the decoded result, rejects with the native error text. */
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** The bytes of a file, fetched without turning them into JSON. */
  readBytes(path: string): Promise<Uint8Array>;
  /** The label of the window this page runs in, or "" when unknown. */
  windowLabel(): string;
  /** Starts delivering native events to `sink`. */
  connect(sink: (e: IncomingEvent) => void): void;
}

interface NativeWindow {
  webkit?: { messageHandlers?: { orvalen?: { postMessage(message: string): Promise<unknown> } } };
  __ORVALEN_EVENT__?: (e: IncomingEvent) => void;
  __ORVALEN_EVENT_QUEUE__?: IncomingEvent[];
  __ORVALEN_WINDOW_LABEL__?: string;
}

const nativeWindow = () => window as unknown as NativeWindow;

export const READ_FILE_URL = "/__orvalen/read_file?path=";

/** The transport of the program's own web views (WebKit script messages with reply). */
export function webkitTransport(): Transport {
  return {
    async call(cmd, args) {
      const handler = nativeWindow().webkit?.messageHandlers?.orvalen;
      if (!handler) throw "Ponte nativa indisponível nesta página";
      const reply = await handler.postMessage(JSON.stringify({ cmd, args }));
      if (typeof reply !== "string" || reply === "") return reply ?? null;
      return JSON.parse(reply);
    },
    async readBytes(path) {
      const response = await fetch(READ_FILE_URL + encodeURIComponent(path));
      if (!response.ok) throw (await response.text()) || `Erro ao ler arquivo: ${response.status}`;
      return new Uint8Array(await response.arrayBuffer());
    },
    windowLabel() {
      return nativeWindow().__ORVALEN_WINDOW_LABEL__ ?? "";
    },
    connect(sink) {
      const w = nativeWindow();
      const queued = w.__ORVALEN_EVENT_QUEUE__ ?? [];
      w.__ORVALEN_EVENT__ = sink;
      w.__ORVALEN_EVENT_QUEUE__ = [];
      for (const e of queued) sink(e);
    },
  };
}

let transport: Transport | null = null;
const connectHooks: Array<(t: Transport) => void> = [];

export function currentTransport(): Transport {
  if (!transport) {
    transport = webkitTransport();
    for (const hook of connectHooks) hook(transport);
  }
  return transport;
}

/** Replaces the transport (the fake for tests). */
export function setTransport(next: Transport): void {
  transport = next;
  for (const hook of connectHooks) hook(next);
}

/** Runs `hook` with the transport now if there is one, and whenever it is replaced. */
export function onTransport(hook: (t: Transport) => void): void {
  connectHooks.push(hook);
  if (transport) hook(transport);
}
