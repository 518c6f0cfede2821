/** The CSS font-family list for a font name chosen in the settings, or undefined to inherit. */
export function fontFamilyCss(name: string | null | undefined): string | undefined {
  const clean = (name ?? "").replace(/['"\\]/g, "").trim();
  if (clean === "") return undefined;
  const lower = clean.toLowerCase();
  if (lower === "serif" || lower === "sans-serif") return lower;
  if (lower === "inter") return "'Inter', sans-serif";
  return `'${clean}', 'Inter', sans-serif`;
}

// The settings screen offers names that CSS does not know as weights; draw them
// as the weights they name, which is what the operator picked.
const NAMED_WEIGHTS = new Map([
  ["medium", "500"],
  ["semibold", "600"],
  ["black", "900"],
]);
const CSS_WEIGHT_WORDS = new Set(["normal", "bold", "bolder", "lighter"]);

/** What each element is drawn at when its stored weight is missing or is no weight at all. */
export const DEFAULT_WEIGHTS = {
  title: "700",
  lyrics: "700",
  subtitle: "700",
  bible: "500",
} as const;

/**
 * The CSS font-weight for a stored weight text, or undefined when it is missing
 * or not a weight, so that the caller draws its element's default instead of
 * the inherited 400 an invalid inline weight would leave.
 */
export function cssFontWeight(weight: string | null | undefined): string | undefined {
  if (weight == null) return undefined;
  const clean = String(weight).trim().toLowerCase();
  const named = NAMED_WEIGHTS.get(clean);
  if (named) return named;
  if (CSS_WEIGHT_WORDS.has(clean)) return clean;
  if (/^\d+(\.\d+)?$/.test(clean)) {
    const value = Number(clean);
    if (value >= 1 && value <= 1000) return clean;
  }
  return undefined;
}
