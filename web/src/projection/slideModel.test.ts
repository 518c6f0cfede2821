import { describe, expect, it } from "vitest";
import { INITIAL_SETTINGS } from "../settings";
import { MARKER_OPEN } from "../slides";
import {
  buildSlidePayload,
  buildSlides,
  dropTrailingPunctuation,
  escapeHtml,
  foldDiacritics,
  formatSlideLine,
  highlightInHtml,
  highlightInText,
  highlightMarkers,
  pickSlideSettings,
  slideBackground,
  slideTitle,
  songDisplayName,
  type SlideItem,
} from "./slideModel";

const M = (s: string) => `${MARKER_OPEN}${s}</span>`;

describe("formatSlideLine", () => {
  const rows: Array<{ name: string; line: string; bible?: boolean; want: string }> = [
    { name: "blank", line: "   ", want: "" },
    { name: "song upper case", line: "  Grande é o Senhor ", want: "GRANDE É O SENHOR" },
    { name: "refrão with colon is a marker", line: "Refrão:", want: M("REFRÃO:") },
    { name: "coro 2x is a marker", line: "Coro 2x", want: M("CORO 2X") },
    { name: "cantar alone is plain", line: "Cantar", want: "CANTAR" },
    { name: "cantar 3x is a marker", line: "cantar 3x", want: M("CANTAR 3X") },
    { name: "final with spaced colons", line: "Final : :", want: M("FINAL : :") },
    { name: "parenthesised bis inside a line", line: "Santo é o Senhor (bis)", want: `SANTO É O SENHOR ${M("(BIS)")}` },
    { name: "two remarks", line: "a (2x) b (3x)", want: `A ${M("(2X)")} B ${M("(3X)")}` },
    { name: "forced break", line: "\\  depois", want: "<br />DEPOIS" },
    { name: "forced break alone", line: "\\   ", want: "" },
    { name: "tag removed", line: "olá <b>mundo</b>", want: "OLÁ MUNDO" },
    { name: "script removed, rest escaped", line: "<script>alert(1)</script> & \"x\"", want: `ALERT${M("(1)")} &AMP; &QUOT;X&QUOT;` },
    { name: "event attribute tag removed", line: "<img src=x onerror=alert(1)>texto", want: "TEXTO" },
    { name: "lone angle bracket escaped", line: "a < b", want: "A &LT; B" },
    { name: "apostrophe", line: "d'água", want: "D&#39;ÁGUA" },
    { name: "bible reference dropped", line: "[João 3:16]", bible: true, want: "" },
    { name: "bible verse number dropped", line: "16. Porque Deus amou", bible: true, want: "Porque Deus amou" },
    { name: "bible keeps case", line: "Deus é amor", bible: true, want: "Deus é amor" },
    {
      name: "bible single verse line keeps reference",
      line: "[João 3:16] 16. Porque",
      bible: true,
      want: "[João 3:16] 16. Porque",
    },
    { name: "bible no marker", line: "(bis)", bible: true, want: "(bis)" },
  ];
  for (const row of rows) {
    it(row.name, () => expect(formatSlideLine(row.line, !!row.bible)).toBe(row.want));
  }
});

describe("highlightMarkers", () => {
  const rows: Array<[string, string]> = [
    ["VARÕES", M("VARÕES")],
    ["SERVAS:", M("SERVAS:")],
    ["INTRO 2X", M("INTRO 2X")],
    ["FINAL 2X", "FINAL 2X"],
    ["PONTE (2X)", `PONTE ${M("(2X)")}`],
    ["()", "()"],
  ];
  for (const [line, want] of rows) it(line, () => expect(highlightMarkers(line)).toBe(want));
});

const song = (content: string, extra: Partial<SlideItem> = {}): SlideItem => ({
  title: "Alfa",
  content,
  collection: "Hinário",
  number: 12,
  apiId: null,
  isOverride: false,
  subtitle: null,
  ...extra,
});
const chapter: SlideItem = {
  title: "João 3",
  collection: "Bíblia",
  content: "[João 3:16]\n16. Porque Deus amou o mundo\n\n[João 3:17]\n17. Porque Deus enviou",
};

describe("buildSlides", () => {
  const rows: Array<{ name: string; item: SlideItem | null; mode?: string; want: string[] }> = [
    { name: "no item", item: null, want: [] },
    { name: "blocks", item: song("a\nb\n\nc"), want: ["A<br />B", "C"] },
    { name: "four line feeds give an empty middle slide", item: song("a\n\n\n\nb"), want: ["A", "", "B"] },
    { name: "three line feeds keep a break", item: song("a\n\n\nb"), want: ["A", "<br />B"] },
    { name: "blank line inside a block keeps its break", item: song("a\n  \nb"), want: ["A<br /><br />B"] },
    { name: "CRLF content is one block", item: song("a\r\n\r\nb"), want: ["A<br /><br />B"] },
    {
      name: "bible chapter: one slide per verse, starting with a break",
      item: chapter,
      want: ["<br />Porque Deus amou o mundo", "<br />Porque Deus enviou"],
    },
    {
      name: "subtitle mode uses service subtitles",
      item: song("x", { apiId: "a1", subtitle: ["um\ndois", "", "três"] }),
      mode: "subtitle",
      want: ["UM<br />DOIS", "TRÊS"],
    },
    {
      name: "subtitle mode: override cuts content into pairs",
      item: song("um,\ndois.\n\ntrês", { apiId: "a1", isOverride: true, subtitle: ["x"] }),
      mode: "subtitle",
      want: ["UM,<br />DOIS", "TRÊS"],
    },
    {
      name: "subtitle mode without apiId cuts pairs; semicolon dropped",
      item: song("um\ndois;\ntrês."),
      mode: "subtitle",
      want: ["UM<br />DOIS", "TRÊS"],
    },
    {
      name: "subtitle mode: bible references dropped",
      item: chapter,
      mode: "subtitle",
      want: ["Porque Deus amou o mundo<br />Porque Deus enviou"],
    },
  ];
  for (const row of rows) {
    it(row.name, () => expect(buildSlides(row.item, row.mode ?? "default")).toEqual(row.want));
  }
});

describe("dropTrailingPunctuation", () => {
  const rows: Array<[string, string, string]> = [
    ["plain full stop", "FIM.", "FIM"],
    ["full stop inside marker", `${M("(BIS).")}`, M("(BIS)")],
    ["entity is never cut", "ELE DISSE &QUOT;", "ELE DISSE &QUOT;"],
    ["semicolon after entity", "A &AMP; B;", "A &AMP; B"],
    ["last occurrence only", "A, B,", "A, B"],
    ["trailing space", "A. ", "A "],
    ["nothing to drop", "ABC", "ABC"],
  ];
  for (const [name, html, want] of rows) it(name, () => expect(dropTrailingPunctuation(html)).toBe(want));
});

describe("titles and backgrounds", () => {
  it.each([
    [song("a\n\nb"), 0, true, "12 - Alfa"],
    [song("a\n\nb"), 0, false, "Alfa"],
    [song("a\n\nb", { number: null }), 0, true, "Alfa"],
    [song("a\n\nb", { number: 0 }), 0, true, "Alfa"],
    [song("a\n\nb"), 1, true, ""],
    [chapter, 1, true, "João 3:17"],
    [chapter, 5, true, ""],
    [{ ...chapter, content: "sem referência" }, 0, true, "João 3"],
  ] as const)("slideTitle %#", (item, index, show, want) => expect(slideTitle(item, index, show)).toBe(want));

  it("songDisplayName leaves out empty parts", () => {
    expect(songDisplayName({ title: "", number: 7 }, true)).toBe("7");
  });

  it.each([
    [song("a"), 0, "S"],
    [song("a"), 3, "B"],
    [chapter, 0, "V"],
  ] as const)("slideBackground %#", (item, index, want) => expect(slideBackground(item, index, "S", "B", "V")).toBe(want));
});

describe("buildSlidePayload", () => {
  const settings = {
    ...pickSlideSettings(INITIAL_SETTINGS),
    songTitleSize: 30,
    bibleTitleSize: 44,
    songLyricsSize: 70,
    bibleLyricsSize: 60,
    subtitleFontSize: 41,
    songTitleColor: "#111111",
    bibleTitleColor: "#222222",
  };
  const rows: Array<{ name: string; item: SlideItem; index: number; mode?: string; check: Record<string, unknown> }> = [
    {
      name: "song first slide",
      item: song("a\n\nb"),
      index: 0,
      check: { title: "12 - Alfa", itemType: "song", titleSize: 30, lyricsSize: 70, titleColor: "#111111", background: "/backgrounds/bg-song.png" },
    },
    { name: "song later slide", item: song("a\n\nb"), index: 1, check: { title: "", content: "B", background: "/backgrounds/bg-song-body.png" } },
    { name: "song in subtitle mode", item: song("a\nb"), index: 0, mode: "subtitle", check: { lyricsSize: 41, projectionMode: "subtitle" } },
    { name: "bible in subtitle mode keeps its size", item: chapter, index: 0, mode: "subtitle", check: { lyricsSize: 60, itemType: "bible", titleSize: 44, titleColor: "#222222" } },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const s = { ...settings, projectionMode: row.mode ?? "default" };
      const payload = buildSlidePayload(row.item, buildSlides(row.item, s.projectionMode), row.index, s);
      expect(payload).toMatchObject(row.check);
      expect(Object.keys(payload!)).toEqual(expect.arrayContaining(["titleArea", "contentArea", "lyricsArea", "bibleTitleArea", "bibleContentArea"]));
    });
  }
  it("index past the end gives nothing", () => {
    expect(buildSlidePayload(song("a"), ["A"], 1, settings)).toBeUndefined();
    expect(buildSlidePayload(song("a"), ["A"], -1, settings)).toBeUndefined();
  });
});

describe("escaping and highlighting", () => {
  it.each([
    [`<a href="x">'&'</a>`, "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"],
    [42, ""],
    [null, ""],
  ] as const)("escapeHtml %#", (input, want) => expect(escapeHtml(input)).toBe(want));

  it("foldDiacritics keeps length of precomposed text", () => {
    expect(foldDiacritics("ação çé")).toBe("acao ce");
  });

  const rows: Array<[string, string, string, string]> = [
    ["unaccented query marks accented word", "Coração de Jesus", "coracao", '<mark class="search-highlight">Coração</mark> de Jesus'],
    ["several matches", "aa ba", "a", '<mark class="search-highlight">a</mark><mark class="search-highlight">a</mark> b<mark class="search-highlight">a</mark>'],
    ["escaped around matches", "<b>x", "x", '&lt;b&gt;<mark class="search-highlight">x</mark>'],
    ["empty query", "a<b", "  ", "a&lt;b"],
  ];
  for (const [name, text, query, want] of rows) it(name, () => expect(highlightInText(text, query)).toBe(want));

  it("highlightInHtml never spans a tag", () => {
    expect(highlightInHtml("AB<br />CD", "bc")).toBe("AB<br />CD");
    expect(highlightInHtml(`${M("(BIS)")} BIS`, "bis")).toBe(
      `${MARKER_OPEN}(<mark class="search-highlight">BIS</mark>)</span> <mark class="search-highlight">BIS</mark>`,
    );
    expect(highlightInHtml("A &AMP; B", "")).toBe("A &AMP; B");
  });
});
