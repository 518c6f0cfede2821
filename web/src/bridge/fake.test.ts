import { describe, expect, it } from "vitest";
import { commands } from "./commands";
import { CommandError } from "./errors";
import { createFakeBridge, type FakeBridge } from "./fake";

// Never called: the type check of the build refuses each of these shapes.
export function wrongShapesDoNotCompile(fake: FakeBridge): void {
  // @ts-expect-error a search answers songs and total_count
  fake.answer("search_songs", { songs: [] });
  // @ts-expect-error get_monitors answers a list of monitors
  fake.answer("get_monitors", () => [{ name: 1 }]);
  fake.answer("save_setting", (args) => {
    // @ts-expect-error save_setting is called with key and value
    void args.name;
    return null;
  });
  // @ts-expect-error track_event's payload is a text
  void fake.callsOf("track_event")[0].payload?.toFixed();
  // @ts-expect-error an unknown command
  fake.answer("project_slides", null);
  // @ts-expect-error projection-key-press carries a key
  fake.emitNative("projection-key-press", { code: "Enter" });
}

describe("fake bridge", () => {
  it("answers and records program commands by name, and fails with the native text", async () => {
    const fake = createFakeBridge();
    fake.answer("search_songs", (args) => ({ songs: [], total_count: args.query.length }));
    expect(await commands.search_songs({ query: "abc", category: "Todas" })).toEqual({ songs: [], total_count: 3 });
    expect(fake.callsOf("search_songs")).toEqual([{ query: "abc", category: "Todas" }]);

    fake.fail("close_projection", "Erro ao fechar: x");
    const error = await commands.close_projection().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect(error).toMatchObject({ command: "close_projection", message: "Erro ao fechar: x" });
    expect(fake.callsOf("close_projection")).toEqual([{}]);
  });
});
