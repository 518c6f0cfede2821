// Percentiles and the one-line summary every page benchmark prints.

/** The value at percentile `p` (0–100) of `values`, nearest rank. */
export const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

/** Prints "name: n=… p50=… p95=… max=…". */
export const report = (name, values, unit = "ms") =>
  console.log(
    `${name}: n=${values.length} p50=${pct(values, 50).toFixed(1)}${unit} p95=${pct(values, 95).toFixed(1)}${unit} max=${Math.max(...values).toFixed(1)}${unit}`,
  );
