import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RemoteConnection } from "./connection";
import { FakeSocket, MapStorage } from "./fakeSocket";
import { RemoteApp } from "./RemoteApp";
import { RemoteProvider } from "./RemoteProvider";

const SNAP = {
  isProjecting: true,
  isFrozen: false,
  item: { kind: "song", id: 7, title: "Graça", collection: "Avulsos" },
  slides: ["a", "b", "c"],
  activeIndex: 1,
  playlist: [],
  bibleVersion: "ARC",
  slide: { title: "Graça", content: "a", item_type: "song" },
};

function mountApp(snapshot: unknown = SNAP) {
  const sockets: FakeSocket[] = [];
  const conn = new RemoteConnection({
    storage: new MapStorage(),
    hash: "#k=K",
    clearHash: () => {},
    url: "ws://x/ws",
    createSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
  });
  render(
    <RemoteProvider conn={conn}>
      <RemoteApp />
    </RemoteProvider>,
  );
  const socket = () => sockets[sockets.length - 1];
  act(() => {
    socket().open();
    socket().receive({ t: "welcome", protocol: 1, token: "T", snapshot: snapshot && { version: 1, data: snapshot } });
  });
  const commands = () => socket().sent.filter((f) => f.t === "cmd");
  /** Answers the newest command with the given status. */
  const answer = async (status: string) => {
    const last = commands().at(-1)!;
    await act(async () => socket().receive({ t: "reply", id: last.id, status }));
  };
  const push = (data: unknown) => act(() => socket().receive({ t: "snapshot", version: 2, data }));
  return { conn, socket, commands, answer, push };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  // Ends what a test left waiting, such as the click guard after a confirmation.
  act(() => vi.runOnlyPendingTimers());
  vi.useRealTimers();
});

describe("live tab", () => {
  it("sends next with the expected index and toasts the replies", async () => {
    const app = mountApp();
    fireEvent.click(screen.getByRole("button", { name: /Próximo/ }));
    expect(app.commands().at(-1)).toMatchObject({ cmd: "next", args: { expectedIndex: 1 } });
    await app.answer("stale");
    expect(screen.getAllByText("Já mudou, atualizado").length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole("button", { name: /Anterior/ }));
    await app.answer("busy");
    expect(screen.getAllByText("Nada na tela").length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole("button", { name: "Estrofe 3" }));
    expect(app.commands().at(-1)).toMatchObject({ cmd: "goto", args: { index: 2 } });
    await app.answer("error");
    expect(screen.getAllByText("Não foi possível projetar").length).toBeGreaterThan(0);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByText("Não foi possível projetar")).toBeNull();
  });

  it("while frozen refuses next, prev, goto and stop with their texts and sends nothing", () => {
    const app = mountApp({ ...SNAP, isFrozen: true });
    for (const name of [/Próximo/, /Anterior/, "Estrofe 1"]) {
      fireEvent.click(screen.getByRole("button", { name }));
      expect(screen.getAllByText("Descongele antes de mudar").length).toBeGreaterThan(0);
    }
    fireEvent.click(screen.getByRole("button", { name: /Parar/ }));
    fireEvent.click(screen.getByRole("button", { name: /Parar/ }));
    expect(screen.getAllByText("Descongele antes de parar").length).toBeGreaterThan(0);
    expect(screen.queryByText("Toque de novo para parar")).toBeNull();
    expect(app.commands()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: /Descongelar/ }));
    expect(app.commands().at(-1)).toMatchObject({ cmd: "unfreeze" });
  });

  it("stops only on a second tap within 3 s", () => {
    const app = mountApp();
    fireEvent.click(screen.getByRole("button", { name: /Parar/ }));
    act(() => vi.advanceTimersByTime(3100));
    fireEvent.click(screen.getByRole("button", { name: /Parar/ }));
    expect(screen.getByRole("button", { name: "Toque de novo para parar" })).toBeTruthy();
    expect(app.commands()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Toque de novo para parar" }));
    expect(app.commands().map((c) => c.cmd)).toEqual(["clear"]);
    expect(screen.getByRole("button", { name: /Parar/ })).toBeTruthy();
  });

  it("locks the controls while the desktop does not answer, until Tentar de novo", async () => {
    const app = mountApp();
    fireEvent.click(screen.getByRole("button", { name: /Próximo/ }));
    await app.answer("desktop_unresponsive");
    expect(screen.getByText("Computador não responde. Vá até o computador.")).toBeTruthy();
    expect((screen.getByRole("button", { name: /Próximo/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Tentar de novo" }));
    expect((screen.getByRole("button", { name: /Próximo/ }) as HTMLButtonElement).disabled).toBe(false);
    expect(app.commands()).toHaveLength(1);
  });

  it("offers Escolher louvor when projecting without an item, and shows the strip only from two slides", () => {
    const app = mountApp({ ...SNAP, item: null });
    expect(screen.getByRole("img", { name: "Prévia: nada na tela" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Escolher louvor" }));
    expect(screen.getByRole("tab", { name: /Louvores/ }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: /Ao vivo/ }));
    app.push({ ...SNAP, slides: ["só"], activeIndex: 0 });
    expect(screen.queryByRole("group", { name: "Estrofes" })).toBeNull();
    expect(screen.getByRole("img", { name: "Prévia: Graça" })).toBeTruthy();
  });
});

describe("login screen", () => {
  it("keeps only digits and enables Entrar at six", () => {
    const conn = new RemoteConnection({ storage: new MapStorage(), hash: "", createSocket: () => new FakeSocket("") });
    render(
      <RemoteProvider conn={conn}>
        <RemoteApp />
      </RemoteProvider>,
    );
    const field = screen.getByLabelText("Código") as HTMLInputElement;
    const submit = screen.getByRole("button", { name: "Entrar" }) as HTMLButtonElement;
    let typed = "";
    for (const ch of "12a3 45") {
      typed = field.value + ch;
      fireEvent.change(field, { target: { value: typed } });
    }
    expect(field.value).toBe("12345");
    expect(submit.disabled).toBe(true);
    expect(screen.getByText("Digite os 6 números que aparecem na tela do computador")).toBeTruthy();
    for (const ch of "-6") fireEvent.change(field, { target: { value: field.value + ch } });
    expect(field.value).toBe("123456");
    expect(submit.disabled).toBe(false);
    expect(screen.queryByText("Digite os 6 números que aparecem na tela do computador")).toBeNull();
  });

  it("shows the issue protocol twice: as the text and as the reload button", () => {
    const app = mountApp();
    act(() => app.socket().receive({ t: "error", reason: "protocol" }));
    expect(screen.getAllByText("Atualize a página")).toHaveLength(2);
  });

  it("shows the reload advice, never a raw code, for a reason it does not know or a missing one", () => {
    for (const frame of [{ t: "error", reason: "server_on_fire" }, { t: "error" }, { t: "error", reason: "toString" }]) {
      const app = mountApp();
      act(() => app.socket().receive(frame));
      expect(screen.getByRole("alert").textContent).toBe("Atualize a página");
      expect(screen.getByRole("button", { name: "Atualize a página" })).toBeTruthy();
      cleanup();
    }
  });
});

describe("playlist tab", () => {
  it("skips a malformed entry and shows the others", () => {
    const app = mountApp();
    fireEvent.click(screen.getByRole("tab", { name: /Playlist/ }));
    app.push({
      ...SNAP,
      playlist: [
        null,
        { position: 1, id: 7, title: "Graça", collection: "Avulsos" },
        { id: 8, title: "Sem posição" },
        { position: 3, id: 9, title: { text: "objeto" }, collection: 12 },
        "texto",
        { position: 4, id: 10, title: "Oceanos", collection: "Avulsos" },
      ],
    });
    expect(screen.getByRole("button", { name: /Graça/ })).toBeTruthy();
    expect(screen.queryByText("Sem posição")).toBeNull();
    expect(screen.getAllByRole("button", { name: /^\d/ }).map((b) => b.textContent)).toEqual(["1GraçaAvulsosNa tela", "2", "3OceanosAvulsos"]);
    fireEvent.click(screen.getByRole("button", { name: /Oceanos/ }));
    expect(app.commands().at(-1)).toMatchObject({ cmd: "selectFromPlaylist", args: { position: 4 } });
  });
});

describe("songs tab", () => {
  it("searches once 250 ms after typing, ignores an older reply, and projects after the confirmation", async () => {
    const app = mountApp();
    fireEvent.click(screen.getByRole("tab", { name: /Louvores/ }));
    await act(async () => vi.advanceTimersByTime(0));
    const searches = () => app.socket().sent.filter((f) => f.t === "search");
    expect(searches()).toEqual([{ t: "search", id: expect.any(Number), q: "" }]);
    const field = screen.getByLabelText("Buscar louvor");
    for (const text of ["g", "gr", "gra"]) fireEvent.change(field, { target: { value: text } });
    await act(async () => vi.advanceTimersByTime(250));
    expect(searches().map((s) => s.q)).toEqual(["", "gra"]);
    const [older, newer] = searches();
    await act(async () =>
      app.socket().receive({ t: "reply", id: newer.id, status: "ok", data: { songs: [{ id: 9, title: "Graça", collection: "Avulsos", number: null }, { id: "x" }] } }),
    );
    await act(async () => app.socket().receive({ t: "reply", id: older.id, status: "ok", data: { songs: [] } }));
    fireEvent.click(screen.getByRole("button", { name: /Graça/ }));
    expect(screen.getByRole("dialog", { name: "Projetar 'Graça'?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Projetar" }));
    expect(app.commands().at(-1)).toMatchObject({ cmd: "projectSong", args: { songId: 9 } });
    expect(screen.getByRole("tab", { name: /Ao vivo/ }).getAttribute("aria-selected")).toBe("true");
  });
});

describe("browsing tabs during reconnection and late answers", () => {
  it("the songs tab waits for the reconnection, then searches at once", async () => {
    const app = mountApp();
    act(() => app.socket().lose());
    fireEvent.click(screen.getByRole("tab", { name: /Louvores/ }));
    await act(async () => vi.advanceTimersByTime(300));
    const searches = () => app.socket().sent.filter((f) => f.t === "search");
    expect(searches()).toEqual([]);
    await act(async () => vi.advanceTimersByTime(200));
    act(() => {
      app.socket().open();
      app.socket().receive({ t: "welcome", protocol: 1, token: "T", snapshot: null });
    });
    await act(async () => vi.advanceTimersByTime(0));
    expect(searches()).toEqual([{ t: "search", id: expect.any(Number), q: "" }]);
  });

  it("the Bible tab keeps the verses of the chosen chapter when an older answer comes late", async () => {
    const app = mountApp();
    fireEvent.click(screen.getByRole("tab", { name: /Bíblia/ }));
    const reads = () => app.socket().sent.filter((f) => f.t === "read");
    await act(async () =>
      app.socket().receive({ t: "reply", id: reads()[0].id, status: "ok", data: { version: 7, books: [{ name: "João", chapters: 21 }] } }),
    );
    // The console's name for the slot, not the slot's identifier.
    expect(screen.getByText("Versão ARC 1911")).toBeTruthy();
    app.push({ ...SNAP, bibleVersion: "ACF" });
    expect(screen.getByText("Versão BLIVRE")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "João" }));
    fireEvent.click(screen.getByRole("button", { name: "Capítulo 2" }));
    fireEvent.click(screen.getByRole("button", { name: "João" }));
    fireEvent.click(screen.getByRole("button", { name: "Capítulo 3" }));
    const [, two, three] = reads();
    expect(three).toMatchObject({ what: "bibleVerses", args: { book: "João", chapter: 3 } });
    await act(async () => app.socket().receive({ t: "reply", id: three.id, status: "ok", data: { verses: [{ number: 16, text: "Porque Deus" }, { number: 17, text: "Porque" }, { number: 18, text: "Quem crê" }] } }));
    await act(async () => app.socket().receive({ t: "reply", id: two.id, status: "ok", data: { verses: [{ number: 1, text: "Bodas" }] } }));
    expect(screen.queryByText("Bodas")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Quem crê/ }));
    fireEvent.click(screen.getByRole("button", { name: /Porque Deus/ }));
    fireEvent.click(screen.getByRole("button", { name: "Projetar João 3:16-18" }));
    expect(app.commands().at(-1)).toMatchObject({ cmd: "projectBible", args: { book: "João", chapter: 3, verses: [16, 17, 18] } });
  });
});
