// A stand-in for the native side, for Vitest and for the browser tests: scripted
// command answers, recorded calls, events sent into the page, and a small model
// of the windows the page creates. Program commands are typed by name from the
// command list, so an answer or a recorded call of the wrong shape fails to compile.
import type { CommandName, Commands } from "./commands";
import type { EventMap, EventName } from "./events";
import { setTransport, type IncomingEvent, type Transport } from "./transport";

export type FakeAnswer = (args: Record<string, unknown>) => unknown;

/** A built-in command of the shell ("plugin:window|show", …). */
export type BuiltinCommand = `plugin:${string}`;

/** The arguments a program command is called with (an empty record for one without arguments). */
export type ArgsOf<K extends CommandName> = Parameters<Commands[K]>[0] extends infer A
  ? A extends object
    ? A
    : Record<string, never>
  : never;

/** What a program command resolves with. */
export type ResultOf<K extends CommandName> = Awaited<ReturnType<Commands[K]>>;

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
  answer<K extends CommandName>(cmd: K, answer: (args: ArgsOf<K>) => ResultOf<K> | Promise<ResultOf<K>>): void;
  answer<K extends CommandName>(cmd: K, value: ResultOf<K>): void;
  answer(cmd: BuiltinCommand, answer: FakeAnswer): void;
  answer(cmd: BuiltinCommand, value: unknown): void;
  /** Makes a command fail with the given native text. */
  fail(cmd: CommandName | BuiltinCommand, message: string): void;
  /** Sends a native event to the page. */
  emitNative<K extends EventName>(event: K, payload: EventMap[K], source?: string): void;
  /** The arguments of every call of one command, in order. */
  callsOf<K extends CommandName>(cmd: K): ArgsOf<K>[];
  callsOf(cmd: BuiltinCommand): Record<string, unknown>[];
  /** The payloads this page emitted for an event. */
  emitted<K extends EventName>(event: K): EventMap[K][];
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
    emitNative(event: string, payload: unknown, source = "native") {
      const e = { event, payload, source };
      if (sink) sink(e);
      else backlog.push(e);
    },
    callsOf(cmd: string) {
      return fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args) as never[];
    },
    emitted(event: string) {
      return fake.callsOf("plugin:event|emit").filter((a) => a.event === event).map((a) => a.payload) as never[];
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
        fake.emitNative(args.event as EventName, args.payload as never, currentLabel);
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
