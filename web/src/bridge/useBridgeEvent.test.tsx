import { StrictMode } from "react";
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createFakeBridge } from "./fake";
import { useBridgeEvent } from "./useBridgeEvent";

afterEach(cleanup);

describe("useBridgeEvent", () => {
  it("delivers each event once to the newest handler, also after StrictMode's extra mount", () => {
    const fake = createFakeBridge();
    const seen: string[] = [];
    const { rerender } = renderHook(({ tag }) => useBridgeEvent("projection-key-press", (p) => seen.push(`${tag}:${p.key}`)), {
      initialProps: { tag: "a" },
      wrapper: StrictMode,
    });
    act(() => fake.emitNative("projection-key-press", { key: "Enter" }));
    rerender({ tag: "b" });
    act(() => fake.emitNative("projection-key-press", { key: "Escape" }));
    expect(seen).toEqual(["a:Enter", "b:Escape"]);
  });

  it("an unmount right after the mount leaves no listener behind", () => {
    const fake = createFakeBridge();
    const seen: unknown[] = [];
    function Listener() {
      useBridgeEvent("projection-closed", (p) => seen.push(p));
      return null;
    }
    const first = render(<Listener />, { wrapper: StrictMode });
    first.unmount();
    act(() => fake.emitNative("projection-closed", { reason: "hidden" }));
    expect(seen).toEqual([]);

    // A later mount listens again, and only once.
    render(<Listener />, { wrapper: StrictMode });
    act(() => fake.emitNative("projection-closed", { reason: "destroyed" }));
    expect(seen).toEqual([{ reason: "destroyed" }]);
  });
});
