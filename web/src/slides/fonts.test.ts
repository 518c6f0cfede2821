import { describe, expect, it } from "vitest";
import { cssFontWeight, fontFamilyCss } from "./fonts";
import { keepSlideMarkup, MARKER_OPEN } from "./sanitize";

describe("fontFamilyCss", () => {
  const rows: Array<[string | null, string | undefined]> = [
    ["", undefined],
    [null, undefined],
    ["  '\"  ", undefined],
    ["serif", "serif"],
    ["SERIF", "serif"],
    ["Sans-Serif", "sans-serif"],
    ["inter", "'Inter', sans-serif"],
    ["Roboto Slab", "'Roboto Slab', 'Inter', sans-serif"],
    ["'Roboto Slab'", "'Roboto Slab', 'Inter', sans-serif"],
    ['"Roboto\\ Slab"', "'Roboto Slab', 'Inter', sans-serif"],
  ];
  for (const [name, want] of rows) it(`${JSON.stringify(name)}`, () => expect(fontFamilyCss(name)).toBe(want));
});

describe("cssFontWeight", () => {
  const rows: Array<[string | null, string | undefined]> = [
    ["medium", "500"],
    ["semibold", "600"],
    ["black", "900"],
    [" Medium ", "500"],
    ["bold", "bold"],
    ["BOLD", "bold"],
    ["normal", "normal"],
    ["lighter", "lighter"],
    ["700", "700"],
    ["350", "350"],
    ["1000", "1000"],
    ["", undefined],
    ["   ", undefined],
    [null, undefined],
    ["pesada", undefined],
    ["constructor", undefined],
    ["0", undefined],
    ["1001", undefined],
    ["-700", undefined],
    ["700px", undefined],
  ];
  for (const [w, want] of rows) it(`${JSON.stringify(w)}`, () => expect(cssFontWeight(w)).toBe(want));
});

describe("keepSlideMarkup", () => {
  const rows: Array<[string, string, string]> = [
    ["keeps line breaks and markers", `A<br />${MARKER_OPEN}(BIS)</span>`, `A<br />${MARKER_OPEN}(BIS)</span>`],
    ["shows a script tag as text", "<script>x()</script>", "&lt;script&gt;x()&lt;/script&gt;"],
    ["shows an event attribute as text", '<img src=x onerror="y()">', '&lt;img src=x onerror="y()"&gt;'],
    ["other span classes are text", '<span class="x">a</span>', '&lt;span class="x"&gt;a</span>'],
    ["unterminated tag", "a <b", "a &lt;b"],
    ["a span with some of the marker classes", '<span class="text-yellow-400 italic">a</span><span>b</span>', '<span class="text-yellow-400 italic">a</span><span>b</span>'],
    ["a marker class beside another attribute is text", '<span class="italic" id="x">', '&lt;span class="italic" id="x"&gt;'],
  ];
  for (const [name, html, want] of rows) it(name, () => expect(keepSlideMarkup(html)).toBe(want));
});
