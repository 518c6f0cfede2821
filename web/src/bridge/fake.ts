// A stand-in for the native side, for Vitest and for the browser tests: scripted
// command answers, recorded calls, events sent into the page, and a small model
// of the windows the page creates.
import { setTransport, type IncomingEvent, type Transport } from "./transport";

export type FakeAnswer = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeBridge {
  readonly calls: FakeCall[];
  /** Windows that exist, by label. */
  readonly windows: Set<string>;
  /** Files readFile can return, by path. */
  readonly files: Map<string, Uint8Array>;
  /** Scripts a command: a function of the arguments (may throw a text or return a promise) or a value. */
  answer(cmd: string, answer: FakeAnswer): void;
  answer(cmd: string, value: unknown): void;
  /** Makes a command fail with the given native text. */
  fail(cmd: string, message: string): void;
  /** Sends a native event to the page. */
  emitNative(event: string, payload: unknown, source?: string): void;
  /** The arguments of every call of one command, in order. */
  callsOf(cmd: string): Record<string, unknown>[];
  /** The payloads this page emitted for an event. */
  emitted(event: string): unknown[];
  setLabel(label: string): void;
  reset(): void;
}

function defaultAnswers(fake: FakeBridge): Map<string, FakeAnswer> {
  return new Map<string, FakeAnswer>([
    ["plugin:window|get_all_windows", () => [...fake.windows]],
    [
      "plugin:webview|create_webview_window",
      (args) => {
        const label = (args.options as { label: string }).label;
        if (fake.windows.has(label)) throw `a window with label \`${label}\` already exists`;
        fake.windows.add(label);
        return null;
      },
    ],
    [
      "plugin:window|destroy",
      (args) => {
        fake.windows.delete(args.label as string);
        return null;
      },
    ],
    ["plugin:window|outer_position", () => ({ x: 0, y: 0 })],
    ["plugin:window|is_visible", () => true],
    ["get_monitors", () => []],
    ["get_current_slide", () => null],
    ["init_database", () => ({ collections: [], settings: {}, lastSyncAt: null, autoSyncEnabled: true })],
    ["search_songs", () => ({ songs: [], total_count: 0 })],
  ]);
}

export function createFakeBridge(label = "main"): FakeBridge {
  let sink: ((e: IncomingEvent) => void) | null = null;
  const backlog: IncomingEvent[] = [];
  let currentLabel = label;
  let answers = new Map<string, FakeAnswer>();

  const fake: FakeBridge = {
    calls: [],
    windows: new Set([label]),
    files: new Map(),
    answer(cmd: string, answer: unknown) {
      answers.set(cmd, typeof answer === "function" ? (answer as FakeAnswer) : () => answer);
    },
    fail(cmd, message) {
      answers.set(cmd, () => {
        throw message;
      });
    },
    emitNative(event, payload, source = "native") {
      const e = { event, payload, source };
      if (sink) sink(e);
      else backlog.push(e);
    },
    callsOf(cmd) {
      return fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    emitted(event) {
      return fake.callsOf("plugin:event|emit").filter((a) => a.event === event).map((a) => a.payload);
    },
    setLabel(next) {
      currentLabel = next;
    },
    reset() {
      fake.calls.length = 0;
      fake.windows.clear();
      fake.windows.add(label);
      fake.files.clear();
      answers = defaultAnswers(fake);
    },
  };
  answers = defaultAnswers(fake);

  const transport: Transport = {
    async call(cmd, args) {
      fake.calls.push({ cmd, args: structuredClone(args) });
      if (cmd === "plugin:event|emit") {
        // An emit reaches every window, the sender's own included.
        const result = answers.get(cmd)?.(args) ?? null;
        fake.emitNative(args.event as string, args.payload, currentLabel);
        return result;
      }
      const answer = answers.get(cmd);
      return answer ? await answer(args) : null;
    },
    async readBytes(path) {
      fake.calls.push({ cmd: "plugin:fs|read_file", args: { path } });
      const answer = answers.get("plugin:fs|read_file");
      if (answer) return (await answer({ path })) as Uint8Array;
      const bytes = fake.files.get(path);
      if (!bytes) throw `Erro ao ler arquivo: ${path}`;
      return bytes;
    },
    windowLabel: () => currentLabel,
    connect(next) {
      sink = next;
      for (const e of backlog.splice(0)) next(e);
    },
  };
  setTransport(transport);
  return fake;
}
