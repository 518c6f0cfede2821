import { describe, expect, it } from "vitest";
import { sanitizeSlide, sanitizeSlideHtml } from "./sanitize";

describe("sanitizeSlideHtml", () => {
  const rows: Array<[string, string, string]> = [
    [
      "keeps the console's markup",
      'Linha 1<br><span class="text-yellow-400 font-bold italic">(2x)</span>',
      'Linha 1<br><span class="text-yellow-400 font-bold italic">(2x)</span>',
    ],
    [
      "drops a script, an onclick attribute and an image",
      '<script>alert(1)</script><b onclick="alert(2)">toque</b><img src=x onerror="alert(3)">',
      "toque",
    ],
    [
      "keeps only the marker classes of a span, in their order",
      '<span class="text-yellow-400 foo italic" style="color:red" onmouseover="x()">a</span>',
      '<span class="text-yellow-400 italic">a</span>',
    ],
    ["a span without marker classes has no class attribute", '<span class="foo">a</span>', "<span>a</span>"],
    ["removes a div and keeps its text", "<div>texto <i>solto</i></div>", "texto solto"],
    ["drops svg and MathML with their content", "a<svg><text>x</text><script>y()</script></svg><math><mi>z</mi></math>b", "ab"],
    ["drops style and template with their content", "<style>*{}</style><template><b>t</b></template>ok", "ok"],
    ["drops comments", "a<!-- <script>x</script> -->b", "ab"],
    ["keeps entities as text", "&lt;script&gt; &amp; &quot;", "&lt;script&gt; &amp; \""],
    ["empties an attribute-laden br", '<br class="x" onclick="y">', "<br>"],
  ];
  for (const [name, input, want] of rows) it(name, () => expect(sanitizeSlideHtml(input)).toBe(want));
});

describe("sanitizeSlide", () => {
  const full = {
    title: "Título",
    content: "A<br>B",
    item_type: "bible",
    background: "/bg/file/0123456789abcdef",
    title_color: "#fff",
    lyrics_color: "#11223344",
    title_font: "Inter; x:y",
    lyrics_font: "Fonte_Boa-2 ",
    title_size: 5000,
    lyrics_size: 72,
    title_weight: "600",
    lyrics_weight: "bold",
    projection_mode: "subtitle",
    title_area: { top: -5, left: 0, width: 150, height: 50 },
    content_area: { top: 10, left: 10, width: 80 },
    lyrics_area: null,
    bible_title_area: { top: 1, left: 2, width: 3, height: 4 },
    bible_content_area: "x",
    image_path: "/etc/passwd",
    token: 7,
  };

  it("passes only the known fields, each reduced", () => {
    expect(sanitizeSlide(full)).toEqual({
      title: "Título",
      content: "A<br>B",
      item_type: "bible",
      background: "/bg/file/0123456789abcdef",
      title_color: "#fff",
      lyrics_color: "#11223344",
      title_font: "Inter xy",
      lyrics_font: "Fonte_Boa-2",
      title_size: 1000,
      lyrics_size: 72,
      title_weight: "600",
      lyrics_weight: "bold",
      projection_mode: "subtitle",
      title_area: { top: 0, left: 0, width: 100, height: 50 },
      content_area: null,
      lyrics_area: null,
      bible_title_area: { top: 1, left: 2, width: 3, height: 4 },
      bible_content_area: null,
    });
  });

  const rows: Array<[string, Record<string, unknown>, Record<string, unknown>]> = [
    ["an unrewritten background", { background: "/backgrounds/bg-song.png" }, { background: null }],
    ["upper-case file hex digits", { background: "/bg/file/0123456789ABCDEF" }, { background: null }],
    ["a built-in background", { background: "/bg/builtin/bg-song.png" }, { background: "/bg/builtin/bg-song.png" }],
    ["a background with a query", { background: "/bg/builtin/a.png?x" }, { background: null }],
    ["size 0", { lyrics_size: 0 }, { lyrics_size: undefined }],
    ["a negative size", { lyrics_size: -3 }, { lyrics_size: undefined }],
    ["a size as text", { lyrics_size: "72" }, { lyrics_size: undefined }],
    ["an infinite size", { lyrics_size: Infinity }, { lyrics_size: undefined }],
    ["weight 550", { title_weight: "550" }, { title_weight: undefined }],
    ["weight bolder", { title_weight: "bolder" }, { title_weight: undefined }],
    ["colour red", { title_color: "red" }, { title_color: undefined }],
    ["a nine-digit colour", { title_color: "#123456789" }, { title_color: undefined }],
    ["a colour with CSS after it", { title_color: "#fff;background:url(x)" }, { title_color: undefined }],
    ["a font left empty", { title_font: ";:" }, { title_font: undefined }],
    ["item type empty", { item_type: "empty" }, { item_type: "song" }],
    ["item type clock", { item_type: "clock" }, { item_type: "song" }],
    ["projection mode default", { projection_mode: "default" }, { projection_mode: undefined }],
    ["no title or content", {}, { title: "", content: "" }],
    ["an area with a text part", { title_area: { top: "1", left: 0, width: 1, height: 1 } }, { title_area: null }],
  ];
  for (const [name, input, want] of rows) {
    it(name, () => {
      const out = sanitizeSlide(input) as unknown as Record<string, unknown>;
      for (const [key, value] of Object.entries(want)) {
        if (value === undefined) expect(key in out, key).toBe(false);
        else expect(out[key], key).toEqual(value);
      }
    });
  }
});
