// The entries of the font fields: the default font, the system's families and
// the two generic ones, with the current value in front when it is none of them.
import { fontFamilyCss } from "../slides";

export interface FontOption {
  value: string;
  label: string;
  /** The family the label is drawn in; none draws it in the default font. */
  fontFamily?: string;
}

const RESERVED = new Set(["inter", "serif", "sans-serif"]);
export const UNAVAILABLE_PREFIX = "Indisponível: ";

const optionOf = (name: string): FontOption => ({ value: name, label: name, fontFamily: fontFamilyCss(name) });

/** The base options of a system font list, built once per list. */
export function baseFontOptions(systemFonts: readonly string[]): FontOption[] {
  const names = ["Inter", ...systemFonts.filter((f) => !RESERVED.has(f.toLowerCase())), "Serif", "Sans-Serif"];
  return names.map(optionOf);
}

export function buildFontOptions(
  systemFonts: readonly string[],
  loaded: boolean,
  current: string,
  base: FontOption[] = baseFontOptions(systemFonts),
): FontOption[] {
  if (current === "") return base;
  const lower = current.toLowerCase();
  if (base.some((o) => o.value.toLowerCase() === lower)) return base;
  const installedUnknown = loaded && systemFonts.length > 0;
  const first: FontOption = installedUnknown
    ? { value: current, label: `${UNAVAILABLE_PREFIX}${current}` }
    : optionOf(current);
  return [first, ...base];
}

/** The options of each current value, rebuilt only when the font list or its loaded flag changes. */
export class FontOptionsCache {
  private fonts: readonly string[] = [];
  private loaded = false;
  private base: FontOption[] | null = null;
  private byValue = new Map<string, FontOption[]>();

  get(systemFonts: readonly string[], loaded: boolean, current: string): FontOption[] {
    if (this.base === null || systemFonts !== this.fonts || loaded !== this.loaded) {
      this.fonts = systemFonts;
      this.loaded = loaded;
      this.base = baseFontOptions(systemFonts);
      this.byValue.clear();
    }
    let options = this.byValue.get(current);
    if (!options) {
      options = buildFontOptions(systemFonts, loaded, current, this.base);
      this.byValue.set(current, options);
    }
    return options;
  }
}

/** The options whose label holds the search text, ignoring case. */
export function filterFontOptions(options: FontOption[], search: string): FontOption[] {
  const needle = search.toLowerCase();
  if (needle === "") return options;
  return options.filter((o) => o.label.toLowerCase().includes(needle));
}
