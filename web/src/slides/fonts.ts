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
// as the weights they name instead of silently falling back to the default.
const NAMED_WEIGHTS: Record<string, string> = {
  medium: "500",
  semibold: "600",
  black: "900",
};

/** The CSS font-weight for a stored weight text; unknown texts pass through unchanged. */
export function cssFontWeight(weight: string | null | undefined): string | undefined {
  if (weight == null || weight === "") return undefined;
  return NAMED_WEIGHTS[weight.trim().toLowerCase()] ?? weight;
}
