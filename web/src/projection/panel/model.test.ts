import { describe, expect, it } from "vitest";
import type { Song } from "../../bridge";
import { INITIAL_SETTINGS } from "../../settings";
import type { FrozenContent } from "../projectionStore";
import { buildSlides, pickSlideSettings, type SlideSettings } from "../slideModel";
import {
  activeAreas,
  counterOf,
  fitFrame,
  frozenPreviewPayload,
  mainPreviewDrawing,
  missingVerseText,
  previewFrame,
  previewPlan,
  progressOf,
  songPageUrl,
  withoutScheme,
  type PreviewState,
} from "./model";

const AREAS = {
  titleArea: { top: 0, left: 0, width: 100, height: 15 },
  contentArea: { top: 15, left: 0, width: 100, height: 85 },
  lyricsArea: { top: 5, left: 5, width: 90, height: 90 },
  bibleTitleArea: { top: 0, left: 0, width: 100, height: 20 },
  bibleContentArea: { top: 20, left: 0, width: 100, height: 80 },
};

const settings = (fields: Partial<SlideSettings> = {}): SlideSettings => ({
  ...pickSlideSettings(INITIAL_SETTINGS),
  ...AREAS,
  songBackground: "/backgrounds/bg-song.png",
  songBodyBackground: "/home/ana/.orvalen/backgrounds/corpo.png",
  bibleBackground: "/backgrounds/bg-bible.png",
  songTitleColor: "#ff0000",
  songLyricsColor: "#00ff00",
  bibleTitleColor: "#0000ff",
  bibleLyricsColor: "#ffff00",
  subtitleFontSize: 50,
  ...fields,
});

const SONG: Song = {
  id: 7,
  title: "Alfa",
  content: "primeira linha\nsegunda linha\n\nterceira\n\nquarta",
  collection: "Hinário",
  apiId: "abc-123",
  number: 12,
  themeName: null,
  isOverride: false,
  addedAt: null,
  audioUrl: null,
  subtitle: null,
};

const PASSAGE = {
  title: "João 3",
  content: "[João 3:16]\n16. Porque Deus amou o mundo\n\n[João 3:17]\n17. Porque Deus enviou",
  collection: "Bíblia" as const,
};

describe("fitFrame", () => {
  const rows: [string, [number, number, number, number?], { width: number; height: number }][] = [
    ["wide box: height limits", [800, 300, 16 / 9], { width: 533.3333333333334, height: 300 }],
    ["tall box: width limits", [320, 900, 16 / 9], { width: 320, height: 180 }],
    ["maximum width limits", [1000, 1000, 2, 768], { width: 768, height: 384 }],
    ["exact fit", [1920, 1080, 16 / 9], { width: 1920, height: 1080 }],
    ["empty width", [0, 500, 16 / 9], { width: 0, height: 0 }],
    ["empty height", [500, 0, 16 / 9], { width: 0, height: 0 }],
    ["negative height (box smaller than the label and gaps)", [500, -18, 16 / 9], { width: 0, height: 0 }],
    ["no ratio", [500, 500, 0], { width: 0, height: 0 }],
    ["not a number", [Number.NaN, 500, 16 / 9], { width: 0, height: 0 }],
  ];
  for (const [name, args, want] of rows) {
    it(name, () => {
      const got = fitFrame(...args);
      expect(got.width).toBeCloseTo(want.width, 9);
      expect(got.height).toBeCloseTo(want.height, 9);
    });
  }

  it("splits the column between two previews, a label and two gaps", () => {
    expect(previewFrame(null, 16 / 9, true)).toBeNull();
    expect(previewFrame({ width: 320, height: 600 }, 16 / 9, false)).toEqual({ width: 320, height: 180 });
    // (436 − 20 − 16) ÷ 2 = 200 high at most; 320 wide gives 180.
    expect(previewFrame({ width: 320, height: 436 }, 16 / 9, true)).toEqual({ width: 320, height: 180 });
    // (236 − 36) ÷ 2 = 100 high: the height limits.
    const small = previewFrame({ width: 320, height: 236 }, 16 / 9, true)!;
    expect(small.height).toBeCloseTo(100, 9);
    expect(small.width).toBeCloseTo(177.7777777, 6);
  });
});

describe("which preview shows what", () => {
  const state = (fields: Partial<PreviewState>): PreviewState => ({
    isProjecting: false,
    isFrozen: false,
    hasFrozenContent: false,
    index: 1,
    slideCount: 3,
    ...fields,
  });
  const rows: [string, Partial<PreviewState>, ReturnType<typeof previewPlan>][] = [
    [
      "not projecting",
      {},
      { primary: { kind: "main", index: 1, live: false }, heading: "Preview", frozen: false, secondary: null },
    ],
    [
      "projecting with a next slide",
      { isProjecting: true },
      {
        primary: { kind: "main", index: 1, live: true },
        heading: "AO VIVO",
        frozen: false,
        secondary: { index: 2, label: "Próximo slide" },
      },
    ],
    [
      "projecting the last slide",
      { isProjecting: true, index: 2 },
      { primary: { kind: "main", index: 2, live: true }, heading: "AO VIVO", frozen: false, secondary: null },
    ],
    [
      "projecting a blank index (Tela Preta) before the first slide",
      { isProjecting: true, index: -1 },
      {
        primary: { kind: "main", index: -1, live: true },
        heading: "AO VIVO",
        frozen: false,
        secondary: { index: 0, label: "Próximo slide" },
      },
    ],
    [
      "frozen with a frozen copy: the copy, and the operator's selection below",
      { isProjecting: true, isFrozen: true, hasFrozenContent: true },
      { primary: { kind: "frozen" }, heading: "AO VIVO", frozen: true, secondary: { index: 1, label: "Preview" } },
    ],
    [
      "frozen on the last slide still previews the selection",
      { isProjecting: true, isFrozen: true, hasFrozenContent: true, index: 2 },
      { primary: { kind: "frozen" }, heading: "AO VIVO", frozen: true, secondary: { index: 2, label: "Preview" } },
    ],
    [
      "frozen without projecting (a freeze needs no projection)",
      { isFrozen: true, hasFrozenContent: true },
      { primary: { kind: "frozen" }, heading: "AO VIVO", frozen: true, secondary: { index: 1, label: "Preview" } },
    ],
    [
      "frozen without a frozen copy",
      { isProjecting: true, isFrozen: true },
      { primary: { kind: "main", index: 1, live: true }, heading: "AO VIVO", frozen: true, secondary: null },
    ],
  ];
  for (const [name, fields, want] of rows) it(name, () => expect(previewPlan(state(fields))).toEqual(want));
});

describe("what MainPreview draws", () => {
  const draw = (item: typeof SONG | typeof PASSAGE, index: number, fields: Partial<SlideSettings> = {}, size?: number) => {
    const s = settings(fields);
    return mainPreviewDrawing(item, buildSlides(item, s.projectionMode), index, s, size);
  };

  it("a song's first slide: title, song background, title colour, lyrics size", () => {
    const d = draw(SONG, 0);
    expect(d.blank).toBe(false);
    expect(d.subtitle).toBe(false);
    expect(d.payload).toMatchObject({
      title: "12 - Alfa",
      content: "PRIMEIRA LINHA<br />SEGUNDA LINHA",
      background: "/backgrounds/bg-song.png",
      item_type: "song",
      title_color: "#ff0000",
      lyrics_color: "#00ff00",
      lyrics_size: 72,
      projection_mode: "default",
      title_area: AREAS.titleArea,
      content_area: AREAS.contentArea,
      lyrics_area: AREAS.lyricsArea,
    });
  });

  it("a later slide of a song: no title, body background", () => {
    const d = draw(SONG, 1);
    expect(d.payload.title).toBe("");
    expect(d.payload.background).toBe("/home/ana/.orvalen/backgrounds/corpo.png");
  });

  it("a Bible verse: the reference as title, Bible colours and background", () => {
    const d = draw(PASSAGE, 1);
    expect(d.payload).toMatchObject({
      title: "João 3:17",
      content: "<br />Porque Deus enviou",
      background: "/backgrounds/bg-bible.png",
      item_type: "bible",
      title_color: "#0000ff",
      lyrics_color: "#ffff00",
      lyrics_size: 64,
    });
  });

  it("subtitle mode for a song: the measured size, not the stored one", () => {
    const d = draw(SONG, 0, { projectionMode: "subtitle" }, 41.5);
    expect(d.subtitle).toBe(true);
    expect(d.payload.projection_mode).toBe("subtitle");
    expect(d.payload.lyrics_size).toBe(41.5);
    expect(d.payload.content).toBe("PRIMEIRA LINHA<br />SEGUNDA LINHA");
    // Without a measurement of its own (the secondary preview) it draws the published size.
    expect(draw(SONG, 0, { projectionMode: "subtitle" }).payload.lyrics_size).toBe(50);
  });

  it("subtitle mode for a Bible passage draws the default look", () => {
    const d = draw(PASSAGE, 0, { projectionMode: "subtitle" }, 41.5);
    expect(d.subtitle).toBe(false);
    expect(d.payload.lyrics_size).toBe(64);
    expect(d.payload.title).toBe("João 3:16");
  });

  const blanks: [string, typeof SONG | typeof PASSAGE, number, string, boolean][] = [
    ["index -1", SONG, -1, "default", false],
    ["past the last slide", SONG, 3, "default", false],
    ["subtitle mode keeps the green frame", SONG, 9, "subtitle", true],
    ["a Bible passage in subtitle mode stays black", PASSAGE, 5, "subtitle", false],
  ];
  for (const [name, item, index, mode, subtitle] of blanks) {
    it(`Tela Preta: ${name}`, () => {
      const d = draw(item, index, { projectionMode: mode });
      expect(d.blank).toBe(true);
      expect(d.subtitle).toBe(subtitle);
      expect(d.payload).toEqual({
        title: "",
        content: "",
        background: null,
        item_type: "empty",
        projection_mode: subtitle ? "subtitle" : "default",
      });
    });
  }
});

describe("what FrozenPreview draws", () => {
  const frozen = (fields: Partial<FrozenContent>): FrozenContent => ({
    type: "slide",
    content: "UM<br />DOIS",
    title: "12 - Alfa",
    background: "/backgrounds/bg-song.png",
    itemType: "song",
    titleColor: "#123456",
    lyricsColor: "#654321",
    projectionMode: "default",
    subtitleFontSize: 48,
    ...fields,
  });

  it("keeps the copy's text, colours and background, with today's sizes and areas", () => {
    const p = frozenPreviewPayload(frozen({}), settings({ songLyricsSize: 80, songTitleSize: 30 }));
    expect(p).toMatchObject({
      title: "12 - Alfa",
      content: "UM<br />DOIS",
      background: "/backgrounds/bg-song.png",
      item_type: "song",
      title_color: "#123456",
      lyrics_color: "#654321",
      title_size: 30,
      lyrics_size: 80,
      projection_mode: "default",
      title_area: AREAS.titleArea,
    });
  });

  const rows: [string, Partial<FrozenContent>, Partial<SlideSettings>, Record<string, unknown>][] = [
    ["subtitle copy: its own size", { projectionMode: "subtitle" }, {}, { projection_mode: "subtitle", lyrics_size: 48 }],
    [
      "subtitle copy without a size: 66",
      { projectionMode: "subtitle", subtitleFontSize: 0 },
      {},
      { projection_mode: "subtitle", lyrics_size: 66 },
    ],
    [
      "subtitle copy without a lyrics colour: left to the renderer's white",
      { projectionMode: "subtitle", lyricsColor: "" },
      {},
      { lyrics_color: null },
    ],
    [
      "a Bible copy frozen in subtitle mode draws the default look with Bible sizes",
      { itemType: "bible", projectionMode: "subtitle" },
      { bibleLyricsSize: 60, bibleTitleFont: "Georgia" },
      { item_type: "bible", projection_mode: "default", lyrics_size: 60, title_font: "Georgia" },
    ],
    ["no background", { background: "" }, {}, { background: null }],
  ];
  for (const [name, copy, fields, want] of rows) {
    it(name, () => expect(frozenPreviewPayload(frozen(copy), settings(fields))).toMatchObject(want));
  }
});

describe("active areas", () => {
  it("Bible areas for Bible; content area under a title; lyrics area without one", () => {
    expect(activeAreas(AREAS, true, false)).toEqual({
      activeTitleArea: AREAS.bibleTitleArea,
      activeContentArea: AREAS.bibleContentArea,
    });
    expect(activeAreas(AREAS, false, true)).toEqual({ activeTitleArea: AREAS.titleArea, activeContentArea: AREAS.contentArea });
    expect(activeAreas(AREAS, false, false)).toEqual({ activeTitleArea: AREAS.titleArea, activeContentArea: AREAS.lyricsArea });
  });
});

describe("counter, progress and the missing verse", () => {
  const rows: [string, boolean, number, number, string | null, string | null, number | null, string | null][] = [
    ["first of five", false, 0, 5, "Estrofe 1 de 5", "20%", 0.2, null],
    ["a verse", true, 1, 3, "Versículo 2 de 3", "67%", 2 / 3, null],
    ["last", false, 4, 5, "Estrofe 5 de 5", "100%", 1, null],
    ["no selection", false, -1, 5, null, null, 0, null],
    ["past the end of a song", false, 5, 5, null, null, 1, null],
    [
      "a verse the chapter lacks",
      true,
      30,
      25,
      null,
      null,
      1,
      "O versículo 31 não existe nesta versão. Selecione outro versículo.",
    ],
    ["no slides", false, 0, 0, null, null, null, null],
  ];
  for (const [name, bible, index, count, text, percent, progress, missing] of rows) {
    it(name, () => {
      const c = counterOf(bible, index, count);
      expect(c?.text ?? null).toBe(text);
      expect(c?.percent ?? null).toBe(percent);
      expect(progressOf(index, count)).toBe(progress);
      expect(missingVerseText(bible, index, count)).toBe(missing);
    });
  }

  it.each([
    ["an empty verse of a chapter", true, "21. ", "O versículo 3 não existe nesta versão. Selecione outro versículo."],
    ["an empty verse block", true, "[Mateus 17:21]\n21. ", "O versículo 3 não existe nesta versão. Selecione outro versículo."],
    ["a verse with text", true, "21. Mas esta casta", null],
    ["a song's line that is only a number", false, "21. ", null],
  ])("%s", (_, bible, slide, missing) => {
    expect(missingVerseText(bible, 2, 5, slide)).toBe(missing);
  });
});

describe("song page link", () => {
  const rows: [string, string | null, string, string | null][] = [
    ["plain identifier", "abc-123", "https://orvalen.invalid", "https://orvalen.invalid/louvores/abc-123"],
    ["identifier encoded", "a b/c?d#e", "https://orvalen.invalid", "https://orvalen.invalid/louvores/a%20b%2Fc%3Fd%23e"],
    ["a script in the identifier stays text of the path", "<img src=x onerror=alert(1)>", "https://orvalen.invalid",
      "https://orvalen.invalid/louvores/%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"],
    ["dots cannot climb out of /louvores/", "..", "https://orvalen.invalid", null],
    ["no identifier", null, "https://orvalen.invalid", null],
    ["empty identifier", "", "https://orvalen.invalid", null],
    ["a site that is not https", "abc", "http://orvalen.invalid", null],
    ["a javascript site", "abc", "javascript:alert(1)//", null],
  ];
  for (const [name, apiId, site, want] of rows) it(name, () => expect(songPageUrl(apiId, site)).toBe(want));

  it("shows the address without its scheme", () => {
    expect(withoutScheme("https://orvalen.invalid/louvores/abc")).toBe("orvalen.invalid/louvores/abc");
  });
});
