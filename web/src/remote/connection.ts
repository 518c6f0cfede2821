// The phone page's one link to the server for phones: pairing, the numbered
// commands, the requests with their time-out, reconnecting and the latest
// snapshot. Screens never touch the socket; they read `getState()` through
// `subscribe` and call the operations.
import type { RemoteSnapshot } from "./model";

export const PROTOCOL_VERSION = 1;
export const REQUEST_TIMEOUT_MS = 5000;
export const BACKOFF_START_MS = 500;
export const BACKOFF_MAX_MS = 4000;
export const UNREACHABLE_AFTER_FAILURES = 2;
export const TERMINAL_REASONS: readonly string[] = ["bad_credentials", "throttled", "too_many_devices", "protocol"];

export const STORAGE_KEYS = {
  clientId: "orvalen.remote.clientId",
  token: "orvalen.remote.token",
  seq: "orvalen.remote.seq",
} as const;

export type Phase = "connecting" | "reconnecting" | "authed" | "synced";
export type Auth = "pending" | "needsCode" | "ok";

export interface RemoteState {
  phase: Phase;
  auth: Auth;
  /** null, a server error reason, or "unreachable". */
  issue: string | null;
  snapshot: RemoteSnapshot | null;
  version: number;
}

export type ReplyStatus = "ok" | "stale" | "busy" | "error" | "desktop_unresponsive";

export interface Reply {
  t: "reply";
  id: number;
  status: ReplyStatus | string;
  data?: unknown;
  message?: string;
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The part of a browser WebSocket that the connection uses. */
export interface SocketLike {
  readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export interface RemoteConnectionOptions {
  storage?: StorageLike | null;
  createSocket?: (url: string) => SocketLike;
  url?: string;
  hash?: string;
  clearHash?: () => void;
}

const SOCKET_OPEN = 1;

/**
 * Local storage that never fails: each operation that throws (private
 * browsing, a full quota) is done on an in-memory map instead, so pairing
 * works without storage.
 */
export function createSafeStorage(storage?: StorageLike | null): StorageLike {
  const memory = new Map<string, string>();
  const fallback: StorageLike = {
    getItem: (key) => memory.get(key) ?? null,
    setItem: (key, value) => void memory.set(key, value),
    removeItem: (key) => void memory.delete(key),
  };
  if (!storage) return fallback;
  return {
    getItem(key) {
      try {
        return storage.getItem(key);
      } catch {
        return fallback.getItem(key);
      }
    },
    setItem(key, value) {
      try {
        storage.setItem(key, value);
      } catch {
        fallback.setItem(key, value);
      }
    },
    removeItem(key) {
      try {
        storage.removeItem(key);
      } catch {
        fallback.removeItem(key);
      }
    },
  };
}

export function makeClientId(): string {
  const cryptoApi = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === "function") {
    try {
      return cryptoApi.randomUUID();
    } catch {
      // Web Crypto's UUID exists only in secure contexts on some browsers; a
      // phone page over plain HTTP falls through to the home-made id.
    }
  }
  return `c-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

export function isValidSnapshot(data: unknown): data is RemoteSnapshot {
  if (!data || typeof data !== "object") return false;
  const s = data as Record<string, unknown>;
  return (
    typeof s.isProjecting === "boolean" &&
    typeof s.isFrozen === "boolean" &&
    Array.isArray(s.slides) &&
    Array.isArray(s.playlist) &&
    typeof s.activeIndex === "number"
  );
}

/** The pairing key of a fragment such as "#k=…"; null when there is none. */
export function keyFromHash(hash: string): string | null {
  const text = hash.startsWith("#") ? hash.slice(1) : hash;
  const key = new URLSearchParams(text).get("k");
  return key ? key : null;
}

function defaultStorage(): StorageLike | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    // Some browsers throw on the mere access when storage is disabled.
    return null;
  }
}

function defaultUrl(): string {
  return `ws://${location.host}/ws`;
}

function defaultClearHash(): void {
  history.replaceState(history.state, "", location.pathname + location.search);
}

interface Pending {
  resolve: (reply: Reply) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class RemoteConnection {
  private state: RemoteState = { phase: "connecting", auth: "pending", issue: null, snapshot: null, version: -1 };
  private readonly listeners = new Set<() => void>();
  private readonly storage: StorageLike;
  private readonly createSocket: (url: string) => SocketLike;
  private readonly url: string;
  private readonly clientId: string;
  private socket: SocketLike | null = null;
  private key: string | null;
  private code: string | null = null;
  private password: string | null = null;
  private seq: number;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private backoff = BACKOFF_START_MS;
  private failures = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private everAuthed = false;
  private stopped = false;

  constructor(options: RemoteConnectionOptions = {}) {
    this.storage = createSafeStorage(options.storage === undefined ? defaultStorage() : options.storage);
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.url = options.url ?? defaultUrl();

    let clientId = this.storage.getItem(STORAGE_KEYS.clientId);
    if (!clientId) {
      clientId = makeClientId();
      this.storage.setItem(STORAGE_KEYS.clientId, clientId);
    }
    this.clientId = clientId;

    const stored = Number(this.storage.getItem(STORAGE_KEYS.seq) ?? Number.NaN);
    this.seq = Math.max(Number.isFinite(stored) ? stored : 0, Date.now());

    const hash = options.hash ?? (typeof location === "undefined" ? "" : location.hash);
    this.key = keyFromHash(hash);
    if (hash !== "" && hash !== "#") {
      try {
        (options.clearHash ?? defaultClearHash)();
      } catch {
        // The key stays in the address bar; pairing still works.
      }
    }
  }

  getState = (): RemoteState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** The stored session token, or null. */
  get token(): string | null {
    return this.storage.getItem(STORAGE_KEYS.token);
  }

  start(): void {
    this.stopped = false;
    if (!this.hasCredentials()) {
      this.patch({ auth: "needsCode" });
      return;
    }
    this.open();
  }

  stop(): void {
    this.stopped = true;
    this.cancelReconnect();
    this.detach();
    this.failPending();
  }

  submitCredentials(code: string, password: string): void {
    this.code = code.trim();
    const trimmed = password.trim();
    this.password = trimmed === "" ? null : trimmed;
    this.failures = 0;
    this.patch({ auth: "pending", issue: null, phase: "connecting" });
    this.stopped = false;
    this.open();
  }

  retry(): void {
    this.failures = 0;
    this.backoff = BACKOFF_START_MS;
    this.cancelReconnect();
    if (!this.hasCredentials()) {
      this.patch({ auth: "needsCode", issue: null });
      return;
    }
    this.patch({ issue: null, phase: this.everAuthed ? "reconnecting" : "connecting" });
    this.stopped = false;
    this.open();
  }

  command(name: string, args: Record<string, unknown> = {}): Promise<Reply> {
    this.seq += 1;
    this.storage.setItem(STORAGE_KEYS.seq, String(this.seq));
    const seq = this.seq;
    return this.request((id) => ({ t: "cmd", id, seq, cmd: name, args }));
  }

  read(what: string, args: Record<string, unknown> = {}): Promise<Reply> {
    return this.request((id) => ({ t: "read", id, what, args }));
  }

  search(q: string): Promise<Reply> {
    return this.request((id) => ({ t: "search", id, q }));
  }

  private hasCredentials(): boolean {
    return !!this.key || !!this.code || !!this.token;
  }

  private patch(fields: Partial<RemoteState>): void {
    this.state = { ...this.state, ...fields };
    for (const listener of [...this.listeners]) listener();
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
  }

  /** Forgets the socket first, so that its close can never count as a loss. */
  private detach(): void {
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    socket.onopen = null;
    socket.onmessage = null;
    socket.onclose = null;
    socket.onerror = null;
    try {
      socket.close();
    } catch {
      // Already closed or never opened.
    }
  }

  private open(): void {
    this.cancelReconnect();
    this.detach();
    let socket: SocketLike;
    try {
      socket = this.createSocket(this.url);
    } catch {
      this.onLost();
      return;
    }
    this.socket = socket;
    socket.onopen = () => this.sendHello(socket);
    socket.onmessage = (event) => this.onMessage(event.data);
    socket.onclose = () => {
      if (this.socket === socket) this.onLost();
    };
    socket.onerror = () => {};
  }

  private sendHello(socket: SocketLike): void {
    const hello: Record<string, unknown> = { t: "hello", protocol: PROTOCOL_VERSION, clientId: this.clientId };
    let pairing = true;
    if (this.key) hello.key = this.key;
    else if (this.code) hello.code = this.code;
    else {
      pairing = false;
      const token = this.token;
      if (token) hello.token = token;
    }
    if (pairing && this.password) hello.password = this.password;
    try {
      socket.send(JSON.stringify(hello));
    } catch {
      // The close that follows a failed send does the work.
    }
  }

  private request(frame: (id: number) => Record<string, unknown>): Promise<Reply> {
    const id = this.nextId++;
    const offline = (): Reply => ({ t: "reply", id, status: "error", message: "offline" });
    const socket = this.socket;
    if (!socket || socket.readyState !== SOCKET_OPEN || this.state.auth !== "ok") return Promise.resolve(offline());
    return new Promise<Reply>((resolve) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        resolve({ t: "reply", id, status: "desktop_unresponsive" });
      }, REQUEST_TIMEOUT_MS);
      this.pending.set(id, { resolve, timer });
      try {
        socket.send(JSON.stringify(frame(id)));
      } catch {
        clearTimeout(timer);
        this.pending.delete(id);
        resolve(offline());
      }
    });
  }

  private failPending(): void {
    for (const [id, entry] of this.pending) {
      clearTimeout(entry.timer);
      entry.resolve({ t: "reply", id, status: "error", message: "disconnected" });
    }
    this.pending.clear();
  }

  private onLost(): void {
    this.socket = null;
    this.failPending();
    if (this.stopped) return;
    if (this.state.issue !== null && TERMINAL_REASONS.includes(this.state.issue)) return;
    this.failures += 1;
    const fields: Partial<RemoteState> = { phase: this.everAuthed ? "reconnecting" : "connecting" };
    if (!this.everAuthed && this.failures >= UNREACHABLE_AFTER_FAILURES) fields.issue = "unreachable";
    this.patch(fields);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.open();
    }, this.backoff);
    this.backoff = Math.min(this.backoff * 2, BACKOFF_MAX_MS);
  }

  private onMessage(data: unknown): void {
    if (typeof data !== "string") return;
    let frame: Record<string, unknown>;
    try {
      const parsed: unknown = JSON.parse(data);
      if (!parsed || typeof parsed !== "object") return;
      frame = parsed as Record<string, unknown>;
    } catch {
      return;
    }
    switch (frame.t) {
      case "welcome":
        this.onWelcome(frame);
        break;
      case "snapshot":
        if (isValidSnapshot(frame.data) && typeof frame.version === "number" && frame.version >= this.state.version) {
          this.patch({ snapshot: frame.data, version: frame.version, phase: "synced" });
        }
        break;
      case "reply": {
        const entry = typeof frame.id === "number" ? this.pending.get(frame.id) : undefined;
        if (!entry) return;
        clearTimeout(entry.timer);
        this.pending.delete(frame.id as number);
        entry.resolve(frame as unknown as Reply);
        break;
      }
      case "error":
        this.onError(typeof frame.reason === "string" ? frame.reason : String(frame.reason));
        break;
      default:
        break;
    }
  }

  private onWelcome(frame: Record<string, unknown>): void {
    if (typeof frame.token === "string") this.storage.setItem(STORAGE_KEYS.token, frame.token);
    this.key = null;
    this.code = null;
    this.password = null;
    this.everAuthed = true;
    this.failures = 0;
    this.backoff = BACKOFF_START_MS;
    const snap = frame.snapshot as { version?: unknown; data?: unknown } | null | undefined;
    const fields: Partial<RemoteState> = { auth: "ok", issue: null };
    if (snap && typeof snap === "object" && typeof snap.version === "number" && isValidSnapshot(snap.data)) {
      fields.snapshot = snap.data;
      fields.version = snap.version;
      fields.phase = "synced";
    } else {
      fields.phase = this.state.snapshot ? "synced" : "authed";
    }
    this.patch(fields);
  }

  private onError(reason: string): void {
    if (reason === "bad_credentials") {
      this.storage.removeItem(STORAGE_KEYS.token);
      this.key = null;
      this.code = null;
      this.password = null;
    }
    this.cancelReconnect();
    this.patch(reason === "bad_credentials" ? { issue: reason, auth: "needsCode" } : { issue: reason });
    this.detach();
    this.failPending();
  }
}

export function createRemoteConnection(options: RemoteConnectionOptions = {}): RemoteConnection {
  return new RemoteConnection(options);
}
