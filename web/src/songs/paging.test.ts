import { describe, expect, it } from "vitest";
import type { SearchResult } from "../bridge";
import { testSong } from "../testing/songs";
import { createPager, EMPTY_PAGE, type Fetch, type PageState } from "./paging";

const song = (id: number, title: string, collection: string) => testSong(id, title, { collection, number: id });

// 250 songs: the first 150 in "CIA", the rest in "Avulsos"; titles "Louvor 1"…
const LIBRARY = Array.from({ length: 250 }, (_, i) => song(i + 1, `Louvor ${i + 1}`, i < 150 ? "CIA" : "Avulsos"));

function answer({ query, category, limit, offset }: Parameters<Fetch>[0]): SearchResult {
  const matches = LIBRARY.filter(
    (s) => (category === "Todas" || s.collection === category) && s.title.toLowerCase().includes(query.toLowerCase()),
  );
  return { songs: matches.slice(offset, offset + limit), total_count: matches.length };
}

/** A library whose answers wait until the test releases them, in any order. */
function heldLibrary() {
  const pending: Array<{ args: Parameters<Fetch>[0]; release: () => void; fail: (e: unknown) => void }> = [];
  const fetch: Fetch = (args) =>
    new Promise((resolve, reject) => pending.push({ args, release: () => resolve(answer(args)), fail: reject }));
  return { fetch, pending };
}

function harness(fetch: Fetch) {
  let state: PageState = { ...EMPTY_PAGE };
  const pager = createPager(fetch, () => state, (patch) => (state = { ...state, ...patch }));
  return { pager, state: () => state };
}

const ids = (s: PageState) => s.results.map((x) => x.id);

describe("paging over 250 songs", () => {
  it("loads 100, 100, then 50 and stops", async () => {
    const asked: number[] = [];
    const { pager, state } = harness(async (args) => {
      asked.push(args.offset);
      return answer(args);
    });
    expect(await pager.search("", "Todas")).toMatchObject({ kind: "applied" });
    expect(state()).toMatchObject({ offset: 100, totalCount: 250, hasMore: true });
    await pager.loadMore();
    await pager.loadMore();
    expect(state()).toMatchObject({ offset: 250, hasMore: false, isLoadingMore: false });
    expect(ids(state())).toEqual(LIBRARY.map((s) => s.id));
    expect(await pager.loadMore()).toEqual({ kind: "skipped" });
    expect(asked).toEqual([0, 100, 200]);
  });

  it("pages the applied query and category, not a newer one still in flight", async () => {
    const lib = heldLibrary();
    const { pager, state } = harness(lib.fetch);
    const first = pager.search("", "CIA");
    lib.pending[0].release();
    await first;
    expect(state()).toMatchObject({ appliedCategory: "CIA", totalCount: 150, hasMore: true });

    // A new search starts; before it answers, the operator reaches the end of the old list.
    const second = pager.search("Louvor 2", "Todas");
    const more = pager.loadMore();
    expect(lib.pending[2].args).toEqual({ query: "", category: "CIA", limit: 100, offset: 100 });
    lib.pending[2].release();
    await more;
    expect(ids(state())).toEqual(LIBRARY.slice(0, 150).map((s) => s.id));

    lib.pending[1].release();
    await second;
    expect(state()).toMatchObject({ appliedQuery: "Louvor 2", appliedCategory: "Todas", offset: 62, hasMore: false });
  });

  it("drops the answer of a superseded search, whichever answers first", async () => {
    const lib = heldLibrary();
    const { pager, state } = harness(lib.fetch);
    const older = pager.search("Louvor 1", "Todas");
    const newer = pager.search("Louvor 25", "Todas");
    lib.pending[1].release();
    expect(await newer).toMatchObject({ kind: "applied" });
    lib.pending[0].release();
    expect(await older).toEqual({ kind: "stale" });
    expect(state().appliedQuery).toBe("Louvor 25");
    expect(ids(state())).toEqual([25, 250]);
  });

  it("drops a page that answers after new results replaced the list", async () => {
    const lib = heldLibrary();
    const { pager, state } = harness(lib.fetch);
    const first = pager.search("", "Todas");
    lib.pending[0].release();
    await first;
    const more = pager.loadMore();
    const again = pager.search("", "Avulsos");
    lib.pending[2].release();
    await again;
    lib.pending[1].release();
    expect(await more).toEqual({ kind: "stale" });
    expect(state()).toMatchObject({ appliedCategory: "Avulsos", offset: 100, totalCount: 100, isLoadingMore: false });
    expect(ids(state())[0]).toBe(151);
  });

  it("a failed page keeps the list and may be asked again", async () => {
    const lib = heldLibrary();
    const { pager, state } = harness(lib.fetch);
    const first = pager.search("", "Todas");
    lib.pending[0].release();
    await first;
    const failing = pager.loadMore();
    expect(state().isLoadingMore).toBe(true);
    expect(await pager.loadMore()).toEqual({ kind: "skipped" });
    lib.pending[1].fail("Erro ao acessar banco: x");
    expect(await failing).toEqual({ kind: "failed", error: "Erro ao acessar banco: x" });
    expect(state()).toMatchObject({ offset: 100, isLoadingMore: false, hasMore: true });
    const retry = pager.loadMore();
    expect(lib.pending[2].args.offset).toBe(100);
    lib.pending[2].release();
    await retry;
    expect(state().offset).toBe(200);
  });

  it("a failed search leaves the results; a failure of a superseded one is not reported", async () => {
    const lib = heldLibrary();
    const { pager, state } = harness(lib.fetch);
    const first = pager.search("", "Todas");
    lib.pending[0].release();
    await first;
    const failing = pager.search("x", "Todas");
    const stale = pager.search("y", "Todas");
    lib.pending[1].fail("falhou");
    expect(await failing).toEqual({ kind: "stale" });
    lib.pending[2].fail("falhou");
    expect(await stale).toEqual({ kind: "failed", error: "falhou" });
    expect(state()).toMatchObject({ appliedQuery: "", offset: 100 });
  });

  it("an empty page ends the paging even when the total claims more", async () => {
    const { pager, state } = harness(async ({ offset }) => ({ songs: offset === 0 ? LIBRARY.slice(0, 100) : [], total_count: 250 }));
    await pager.search("", "Todas");
    await pager.loadMore();
    expect(state()).toMatchObject({ offset: 100, hasMore: false });
  });
});
