import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket, MapStorage } from "./fakeSocket";
import {
  RemoteConnection,
  STORAGE_KEYS,
  createSafeStorage,
  keyFromHash,
  type StorageLike,
} from "./connection";

const SNAP = { isProjecting: true, isFrozen: false, slides: ["a", "b"], playlist: [], activeIndex: 0 };
const NOW = 1_700_000_000_000;

function setup(opts: { hash?: string; storage?: StorageLike | null; failCreate?: boolean } = {}) {
  const sockets: FakeSocket[] = [];
  const storage = opts.storage === undefined ? new MapStorage() : opts.storage;
  const clearHash = vi.fn();
  const conn = new RemoteConnection({
    storage,
    url: "ws://phone.test/ws",
    hash: opts.hash ?? "",
    clearHash,
    createSocket: (url) => {
      if (opts.failCreate) throw new Error("no sockets");
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
  });
  const last = () => sockets[sockets.length - 1];
  /** Opens the newest socket and answers its hello with a welcome. */
  const login = (snapshot: unknown = null, token = "tok-1") => {
    last().open();
    last().receive({ t: "welcome", protocol: 1, token, snapshot });
  };
  return { conn, sockets, storage, clearHash, last, login };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("createSafeStorage", () => {
  it("falls back to memory per operation when the storage throws", () => {
    const throwing: StorageLike = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      removeItem: () => {
        throw new Error("SecurityError");
      },
    };
    const safe = createSafeStorage(throwing);
    safe.setItem("a", "1");
    expect(safe.getItem("a")).toBe("1");
    safe.removeItem("a");
    expect(safe.getItem("a")).toBeNull();
    const none = createSafeStorage(null);
    none.setItem("b", "2");
    expect(none.getItem("b")).toBe("2");
  });
});

describe("construction", () => {
  const rows: Array<[string, string, string | null, boolean]> = [
    ["k and another parameter", "#k=abc&x=1", "abc", true],
    ["no k", "#x=1", null, true],
    ["empty k", "#k=", null, true],
    ["no fragment", "", null, false],
  ];
  for (const [name, hash, key, cleared] of rows) {
    it(`takes the key from a fragment with ${name}`, () => {
      expect(keyFromHash(hash)).toBe(key);
      const { conn, clearHash, last } = setup({ hash });
      expect(clearHash).toHaveBeenCalledTimes(cleared ? 1 : 0);
      conn.start();
      if (key) {
        last().open();
        expect(last().sent[0]).toMatchObject({ t: "hello", key });
      } else {
        expect(conn.getState().auth).toBe("needsCode");
      }
    });
  }

  it("keeps a client id for good and survives a clearHash that throws", () => {
    const storage = new MapStorage();
    const first = new RemoteConnection({ storage, hash: "#k=a", clearHash: () => { throw new Error("x"); }, createSocket: () => new FakeSocket("") });
    expect(first.getState().phase).toBe("connecting");
    const id = storage.getItem(STORAGE_KEYS.clientId);
    expect(id).toBeTruthy();
    new RemoteConnection({ storage, hash: "", createSocket: () => new FakeSocket("") });
    expect(storage.getItem(STORAGE_KEYS.clientId)).toBe(id);
  });
});

describe("hello", () => {
  it("carries one credential: key over code over token, and a password never with a token", () => {
    const storage = new MapStorage();
    storage.setItem(STORAGE_KEYS.token, "stored");
    const { conn, last } = setup({ hash: "#k=KEY", storage });
    conn.submitCredentials(" 123456 ", " pw ");
    last().open();
    expect(last().sent[0]).toEqual({ t: "hello", protocol: 1, clientId: expect.any(String), key: "KEY", password: "pw" });
    // The welcome forgets key, code and password: the next hello uses the token alone.
    last().receive({ t: "welcome", protocol: 1, token: "fresh", snapshot: null });
    expect(storage.getItem(STORAGE_KEYS.token)).toBe("fresh");
    last().lose();
    vi.advanceTimersByTime(500);
    last().open();
    expect(last().sent[0]).toEqual({ t: "hello", protocol: 1, clientId: expect.any(String), token: "fresh" });
  });

  it("sends the code with its password, and a token without the password", () => {
    const storage = new MapStorage();
    const { conn, last } = setup({ storage });
    conn.submitCredentials("654321", "");
    last().open();
    expect(last().sent[0]).toEqual({ t: "hello", protocol: 1, clientId: expect.any(String), code: "654321" });
    storage.setItem(STORAGE_KEYS.token, "t");
    const withToken = setup({ storage });
    withToken.conn.start();
    withToken.last().open();
    expect(withToken.last().sent[0]).toEqual({ t: "hello", protocol: 1, clientId: expect.any(String), token: "t" });
  });
});

describe("error frames", () => {
  it("bad_credentials on a token hello removes the token and asks for the code, without reconnecting", () => {
    const storage = new MapStorage();
    storage.setItem(STORAGE_KEYS.token, "old");
    const { conn, last, sockets } = setup({ storage });
    conn.start();
    expect(conn.getState().auth).toBe("pending");
    last().open();
    last().receive({ t: "error", reason: "bad_credentials" });
    expect(storage.getItem(STORAGE_KEYS.token)).toBeNull();
    expect(conn.getState()).toMatchObject({ auth: "needsCode", issue: "bad_credentials", phase: "connecting" });
    expect(sockets[0].closed).toBe(true);
    vi.advanceTimersByTime(10_000);
    expect(sockets).toHaveLength(1);
  });

  it("too_many_devices keeps auth and stops; retry opens again with the stored token", () => {
    const { conn, last, sockets, login } = setup({ hash: "#k=K" });
    conn.start();
    login(null, "T");
    last().lose();
    vi.advanceTimersByTime(500);
    last().open();
    last().receive({ t: "error", reason: "too_many_devices" });
    expect(conn.getState()).toMatchObject({ auth: "ok", issue: "too_many_devices", phase: "reconnecting" });
    vi.advanceTimersByTime(10_000);
    expect(sockets).toHaveLength(2);
    conn.retry();
    expect(conn.getState()).toMatchObject({ issue: null, phase: "reconnecting" });
    last().open();
    expect(last().sent[0]).toMatchObject({ token: "T" });
  });
});

describe("reconnecting", () => {
  it("doubles the back-off up to 4 s, raises unreachable after two losses before a login, and resets at the welcome", () => {
    const { conn, sockets, last, login } = setup({ hash: "#k=K" });
    conn.start();
    const delays: number[] = [];
    for (let i = 0; i < 6; i++) {
      const count = sockets.length;
      last().lose();
      if (i === 0) expect(conn.getState().issue).toBeNull();
      if (i === 1) expect(conn.getState().issue).toBe("unreachable");
      let waited = 0;
      while (sockets.length === count) {
        vi.advanceTimersByTime(100);
        waited += 100;
      }
      delays.push(waited);
    }
    expect(delays).toEqual([500, 1000, 2000, 4000, 4000, 4000]);
    expect(conn.getState()).toMatchObject({ phase: "connecting", issue: "unreachable", auth: "pending" });
    login();
    expect(conn.getState()).toMatchObject({ auth: "ok", issue: null, phase: "authed" });
    // After a login: "reconnecting", never "unreachable", and the back-off starts again at 500 ms.
    last().lose();
    last();
    expect(conn.getState()).toMatchObject({ phase: "reconnecting", issue: null });
    const count = sockets.length;
    vi.advanceTimersByTime(499);
    expect(sockets.length).toBe(count);
    vi.advanceTimersByTime(1);
    expect(sockets.length).toBe(count + 1);
    last().lose();
    expect(conn.getState().issue).toBeNull();
  });

  it("treats a socket that cannot be created as a lost connection", () => {
    const { conn } = setup({ hash: "#k=K", failCreate: true });
    conn.start();
    expect(conn.getState().phase).toBe("connecting");
    vi.advanceTimersByTime(500);
    expect(conn.getState().issue).toBe("unreachable");
  });

  it("ignores the close of a replaced socket and stops for good on stop", () => {
    const { conn, sockets, last } = setup({ hash: "#k=K" });
    conn.start();
    const first = last();
    conn.retry();
    expect(sockets).toHaveLength(2);
    first.onclose?.({});
    expect(conn.getState().issue).toBeNull();
    conn.stop();
    vi.advanceTimersByTime(10_000);
    expect(sockets).toHaveLength(2);
  });
});

describe("requests", () => {
  it("answer offline before the welcome, time out after 5 s, ignore late replies and fail on loss", async () => {
    const { conn, last, login } = setup({ hash: "#k=K" });
    conn.start();
    last().open();
    expect(await conn.read("bibleBooks")).toEqual({ t: "reply", id: 1, status: "error", message: "offline" });
    login();

    const timedOut = conn.search("graça");
    expect(last().sent.at(-1)).toEqual({ t: "search", id: 2, q: "graça" });
    vi.advanceTimersByTime(5000);
    expect(await timedOut).toEqual({ t: "reply", id: 2, status: "desktop_unresponsive" });
    last().receive({ t: "reply", id: 2, status: "ok", data: {} });

    const answered = conn.read("bibleVerses", { book: "João", chapter: 3 });
    last().receive({ t: "reply", id: 3, status: "ok", data: { verses: [] } });
    expect(await answered).toEqual({ t: "reply", id: 3, status: "ok", data: { verses: [] } });

    const lost = conn.command("next", { expectedIndex: 0 });
    last().lose();
    expect(await lost).toMatchObject({ id: 4, status: "error", message: "disconnected" });

    const failingSend = setup({ hash: "#k=K" });
    failingSend.conn.start();
    failingSend.login();
    failingSend.last().failSend = true;
    expect(await failingSend.conn.search("x")).toMatchObject({ status: "error", message: "offline" });
  });

  it("numbers commands above the stored number and the start time, across reloads and lost storage", async () => {
    const rows: Array<[string, string | null, number]> = [
      ["nothing stored", null, NOW + 1],
      ["garbage stored", "abc", NOW + 1],
      ["a number above the clock", String(NOW + 5000), NOW + 5001],
      ["an older number", String(NOW - 5000), NOW + 1],
    ];
    for (const [name, stored, first] of rows) {
      const storage = new MapStorage();
      if (stored !== null) storage.setItem(STORAGE_KEYS.seq, stored);
      const { conn, last, login } = setup({ hash: "#k=K", storage });
      conn.start();
      login();
      void conn.command("next", { expectedIndex: 0 });
      expect(last().sent.at(-1), name).toEqual({ t: "cmd", id: 1, seq: first, cmd: "next", args: { expectedIndex: 0 } });
      expect(storage.getItem(STORAGE_KEYS.seq), name).toBe(String(first));
    }
    // A command while reconnecting is offline but still uses up its number.
    const storage = new MapStorage();
    const { conn } = setup({ storage });
    expect(await conn.command("clear")).toMatchObject({ message: "offline" });
    expect(storage.getItem(STORAGE_KEYS.seq)).toBe(String(NOW + 1));
    const reloaded = setup({ storage, hash: "#k=K" });
    reloaded.conn.start();
    reloaded.login();
    void reloaded.conn.command("clear");
    expect(reloaded.last().sent.at(-1)).toMatchObject({ seq: NOW + 2 });
  });
});

describe("snapshots", () => {
  it("accept equal and higher versions, drop lower ones and invalid data; a welcome resets the baseline", () => {
    const { conn, last, login } = setup({ hash: "#k=K" });
    conn.start();
    login({ version: 5, data: SNAP });
    expect(conn.getState()).toMatchObject({ phase: "synced", version: 5 });
    const before = conn.getState();
    last().receive({ t: "snapshot", version: 4, data: { ...SNAP, activeIndex: 1 } });
    last().receive({ t: "snapshot", version: 9, data: { ...SNAP, playlist: undefined } });
    last().receive("not json");
    last().receive({ t: "mystery" });
    expect(conn.getState()).toBe(before);
    last().receive({ t: "snapshot", version: 5, data: { ...SNAP, activeIndex: 1 } });
    expect(conn.getState()).toMatchObject({ version: 5, snapshot: { activeIndex: 1 } });
    expect(conn.getState()).not.toBe(before);

    // A welcome without snapshot keeps the held one; one with a lower version replaces it.
    last().lose();
    vi.advanceTimersByTime(500);
    login(null);
    expect(conn.getState()).toMatchObject({ phase: "synced", version: 5 });
    last().lose();
    vi.advanceTimersByTime(500);
    login({ version: 1, data: SNAP });
    expect(conn.getState()).toMatchObject({ phase: "synced", version: 1, snapshot: { activeIndex: 0 } });
  });
});
