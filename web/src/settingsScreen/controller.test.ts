import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { loadSystemFonts, resetSystemFonts } from "./controller";

describe("system fonts", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = createFakeBridge();
    fake.reset();
    resetSystemFonts();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });

  it("one request is shared by every caller and kept", async () => {
    let answer: (fonts: string[]) => void = () => {};
    fake.answer("list_system_fonts", () => new Promise<string[]>((resolve) => (answer = resolve)));
    const first = loadSystemFonts();
    const second = loadSystemFonts();
    answer(["Arial", "DejaVu Sans"]);
    expect(await first).toEqual(["Arial", "DejaVu Sans"]);
    expect(await second).toEqual(["Arial", "DejaVu Sans"]);
    expect(await loadSystemFonts()).toEqual(["Arial", "DejaVu Sans"]);
    expect(fake.callsOf("list_system_fonts")).toHaveLength(1);
  });

  it("a failure gives an empty list and is forgotten, so the next call asks again", async () => {
    fake.fail("list_system_fonts", "Erro ao listar fontes do sistema: cancelado");
    expect(await loadSystemFonts()).toEqual([]);
    fake.answer("list_system_fonts", ["Arial"]);
    expect(await loadSystemFonts()).toEqual(["Arial"]);
    expect(fake.callsOf("list_system_fonts")).toHaveLength(2);
  });

  it("an answer that is not a list counts as empty", async () => {
    fake.answer("list_system_fonts", () => ({ fonts: ["Arial"] }) as never);
    expect(await loadSystemFonts()).toEqual([]);
  });
});
