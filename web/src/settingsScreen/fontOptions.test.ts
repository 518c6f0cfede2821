import { describe, expect, it } from "vitest";
import { FontOptionsCache, buildFontOptions, filterFontOptions, type FontOption } from "./fontOptions";

const labels = (options: FontOption[]) => options.map((o) => o.label);

describe("buildFontOptions", () => {
  const system = ["Arial", "inter", "DejaVu Sans", "SERIF", "Sans-serif"];
  const base = ["Inter", "Arial", "DejaVu Sans", "Serif", "Sans-Serif"];
  const rows: Array<{ name: string; fonts: string[]; loaded: boolean; current: string; labels: string[]; first?: FontOption }> = [
    { name: "reserved names leave the system list; the current value is a base name", fonts: system, loaded: true, current: "Arial", labels: base },
    { name: "an empty current value adds nothing", fonts: system, loaded: true, current: "", labels: base },
    { name: "a base name in another letter case adds nothing", fonts: system, loaded: true, current: "dejavu sans", labels: base },
    {
      name: "a font not installed, once the list has loaded",
      fonts: system,
      loaded: true,
      current: "Comic Neue",
      labels: ["Indisponível: Comic Neue", ...base],
      first: { value: "Comic Neue", label: "Indisponível: Comic Neue" },
    },
    {
      name: "before the list has loaded the current font is itself",
      fonts: [],
      loaded: false,
      current: "Comic Neue",
      labels: ["Comic Neue", "Inter", "Serif", "Sans-Serif"],
      first: { value: "Comic Neue", label: "Comic Neue", fontFamily: "'Comic Neue', 'Inter', sans-serif" },
    },
    {
      name: "a failed listing (loaded, empty) does not call it unavailable",
      fonts: [],
      loaded: true,
      current: "Comic Neue",
      labels: ["Comic Neue", "Inter", "Serif", "Sans-Serif"],
    },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const options = buildFontOptions(row.fonts, row.loaded, row.current);
      expect(labels(options)).toEqual(row.labels);
      if (row.first) expect(options[0]).toEqual(row.first);
    });
  }

  it("draws each option in its own family", () => {
    const [inter, arial, serif, sans] = buildFontOptions(["Arial"], true, "Inter");
    expect([inter.fontFamily, arial.fontFamily, serif.fontFamily, sans.fontFamily]).toEqual([
      "'Inter', sans-serif",
      "'Arial', 'Inter', sans-serif",
      "serif",
      "sans-serif",
    ]);
  });

  it("the cache rebuilds only when the list or its loaded flag changes", () => {
    const cache = new FontOptionsCache();
    const fonts = ["Arial"];
    const first = cache.get(fonts, true, "Arial");
    expect(cache.get(fonts, true, "Arial")).toBe(first);
    expect(cache.get(["Arial"], true, "Arial")).not.toBe(first);
  });

  it("filters by label, ignoring case", () => {
    const options = buildFontOptions(["Arial", "Noto Sans"], true, "Gone");
    expect(labels(filterFontOptions(options, "SANS"))).toEqual(["Noto Sans", "Sans-Serif"]);
    expect(labels(filterFontOptions(options, "indis"))).toEqual(["Indisponível: Gone"]);
    expect(filterFontOptions(options, "zzz")).toEqual([]);
  });
});
