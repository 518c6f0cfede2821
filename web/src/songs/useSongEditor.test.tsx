import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import type { Song } from "../bridge";
import { resetErrorReports } from "../diagnostics";
import { testSong } from "../testing/songs";
import { SongEditor } from "./SongEditor";
import { resetSongStore } from "./songStore";
import { useSongEditor } from "./useSongEditor";

// The editor as the frame holds it, with the duplicate dialog's state in sight.
function Editor() {
  const editor = useSongEditor();
  return (
    <>
      <SongEditor editor={editor} />
      {editor.showDuplicateModal && <p>Louvor Duplicado</p>}
    </>
  );
}

let fake: FakeBridge;
let library: Song[];

beforeEach(() => {
  fake = createFakeBridge();
  resetSongStore();
  resetErrorReports();
  library = [];
  // A library that refuses a second song of the same title, as the database does.
  fake.answer("add_song", async (args) => {
    await new Promise((r) => setTimeout(r, 20));
    if (library.some((s) => s.title === args.title)) throw `Já existe um louvor com o título '${args.title}' nesta coleção`;
    library.push(testSong(library.length + 1, args.title, { collection: args.collectionName }));
    return null;
  });
  fake.answer("search_songs", () => ({ songs: [...library], total_count: library.length }));
  fake.answer("init_database", { collections: [], settings: {}, lastSyncAt: null, autoSyncEnabled: true });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("SongEditor", () => {
  it("a double click on Adicionar Louvor saves once, and the editor's list shows the new song", async () => {
    render(<Editor />);
    await screen.findByText("0 resultado(s)");
    fireEvent.change(screen.getByPlaceholderText("123 - Grande é o Senhor"), { target: { value: "Hino Novo" } });
    fireEvent.change(screen.getByPlaceholderText(/Cole a letra aqui/), { target: { value: "Primeira estrofe" } });
    const add = screen.getByRole("button", { name: "Adicionar Louvor" });
    act(() => {
      fireEvent.click(add);
      fireEvent.click(add);
    });
    await waitFor(() => expect(fake.callsOf("add_song").length).toBeGreaterThan(0));
    await screen.findByText("1 resultado(s)");
    expect(fake.callsOf("add_song")).toHaveLength(1);
    expect(screen.queryByText("Louvor Duplicado")).toBeNull();
    await waitFor(() => expect(screen.getByPlaceholderText("123 - Grande é o Senhor")).toHaveProperty("value", ""));
  });
});
