// Generates the program's own artwork into public/: the window and page icons,
// the logo and the three built-in slide backgrounds. Plain Node, no packages:
// pixels are computed here and written as PNG through zlib.
//
//   node scripts/make-art.mjs
//
// The output is committed; run this again only when the artwork changes.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { encodePng } from "./png.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "public");

function write(rel, data) {
  const path = join(root, rel);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
  console.log(`${rel}: ${data.length} bytes`);
}

// ---------- small drawing helpers ----------

const clamp01 = (v) => Math.max(0, Math.min(1, v));
const smooth = (e0, e1, x) => {
  const t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
};
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);

/** Blends colour `col` with coverage `a` over the pixel at index i. */
function blend(px, i, col, a) {
  if (a <= 0) return;
  for (let c = 0; c < 3; c++) px[i + c] = px[i + c] * (1 - a) + col[c] * a;
}

function sdRoundBox(px, py, cx, cy, hw, hh, r) {
  const qx = Math.abs(px - cx) - hw + r;
  const qy = Math.abs(py - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

/** A dew drop: a circle that narrows into a point at the top. */
function sdDrop(px, py, cx, cy, r) {
  const dx = px - cx;
  const dy = py - cy;
  const circle = Math.hypot(dx, dy) - r;
  // The tip: a cone from the circle's tangents up to a point 1.9 r above the centre.
  const tipY = cy - 1.9 * r;
  if (py < cy && py > tipY) {
    const half = (r * (py - tipY)) / (cy - tipY);
    const cone = (Math.abs(dx) - half) * 0.9;
    return Math.min(circle, cone);
  }
  return circle;
}

// ---------- icons ----------

function icon(size) {
  const px = new Float32Array(size * size * 4);
  const top = hex("#3b6cf6");
  const bottom = hex("#1a2a6c");
  const ss = 4; // supersampling per axis for smooth edges
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let bg = 0;
      let drop = 0;
      let shine = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const u = (x + (sx + 0.5) / ss) / size;
          const v = (y + (sy + 0.5) / ss) / size;
          if (sdRoundBox(u, v, 0.5, 0.5, 0.46, 0.46, 0.2) < 0) bg++;
          if (sdDrop(u, v, 0.5, 0.6, 0.22) < 0) drop++;
          if (Math.hypot(u - 0.43, v - 0.6) < 0.07) shine++;
        }
      }
      const n = ss * ss;
      const i = (y * size + x) * 4;
      const col = mix(top, bottom, y / size);
      px[i] = col[0];
      px[i + 1] = col[1];
      px[i + 2] = col[2];
      blend(px, i, [0.96, 0.98, 1], drop / n);
      blend(px, i, hex("#9fc0ff"), (shine / n) * 0.8);
      px[i + 3] = bg / n;
    }
  }
  return encodePng(size, size, px, true);
}

// ---------- backgrounds ----------

const W = 1536;
const H = 1024;

function background(kind) {
  const px = new Float32Array(W * H * 4);
  const deep = hex("#070b1f");
  const mid = hex("#0f1d4a");
  const glow = hex("#1d3a8a");
  const band = kind !== "body";
  const bandH = 120;
  const lights = [
    [W * 0.1, H * 0.86, 150, hex("#ffb347")],
    [W * 0.9, H * 0.84, 170, hex("#ff9a5a")],
    [W * 0.2, H * 0.95, 90, hex("#ffd27a")],
    [W * 0.8, H * 0.96, 80, hex("#ffd27a")],
  ];
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      const u = x / W;
      const v = y / H;
      // A soft radial glow in the lower middle over a vertical gradient.
      let col = mix(deep, mid, smooth(0, 1, v));
      const r = Math.hypot((u - 0.5) * 1.3, v - 0.75);
      col = mix(col, glow, (1 - smooth(0, 0.6, r)) * 0.55);
      px[i] = col[0];
      px[i + 1] = col[1];
      px[i + 2] = col[2];
      px[i + 3] = 1;
      for (const [lx, ly, lr, lc] of lights) {
        const d = Math.hypot(x - lx, y - ly) / lr;
        blend(px, i, lc, Math.exp(-d * d * 2.2) * 0.35);
      }
      if (band && y < bandH) blend(px, i, hex("#02030a"), 0.55);
      if (band) {
        // The thin line under the band, running from red to blue, with a glow.
        const d = Math.abs(y - bandH);
        const lineCol = mix(hex("#ff3b5c"), hex("#3b82f6"), u);
        blend(px, i, lineCol, Math.exp(-d * d / 2) * 0.9 + Math.exp(-d / 7) * 0.25);
      }
    }
  }
  const motifs = [
    [W * 0.12, H * 0.26],
    [W * 0.88, H * 0.24],
    [W * 0.2, H * 0.36],
    [W * 0.8, H * 0.37],
  ];
  for (const [cx, cy] of motifs) {
    if (kind === "bible") drawBook(px, cx, cy, 44);
    else drawNote(px, cx, cy, 26);
  }
  return encodePng(W, H, px, false);
}

function stamp(px, x0, y0, x1, y1, coverage, col, alpha) {
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(H, Math.ceil(y1)); y++) {
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(W, Math.ceil(x1)); x++) {
      const a = coverage(x + 0.5, y + 0.5);
      if (a > 0) blend(px, (y * W + x) * 4, col, a * alpha);
    }
  }
}

/** A faint eighth note: an oval head and a stem with a flag. */
function drawNote(px, cx, cy, s) {
  const col = hex("#a9c1ff");
  stamp(px, cx - 2 * s, cy - 4 * s, cx + 2 * s, cy + 2 * s, (x, y) => {
    const dx = (x - cx) / (s * 1.1);
    const dy = (y - cy) / (s * 0.8);
    const head = 1 - smooth(0.85, 1.05, Math.hypot(dx * 0.94 + dy * 0.34, dy * 0.94 - dx * 0.34));
    const stemX = cx + s * 0.95;
    const stem = x > stemX - 3 && x < stemX + 3 && y > cy - 3.4 * s && y < cy ? 1 : 0;
    const fy = (y - (cy - 3.4 * s)) / s;
    const fx = (x - stemX) / s;
    const flag = fx > 0 && fx < 1.2 && fy > 0 && fy < 1.4 && Math.abs(fy - fx * 0.8 - 0.2) < 0.25 ? 1 : 0;
    return Math.max(head, stem, flag);
  }, col, 0.16);
}

/** An outlined open book: two pages meeting at a spine. */
function drawBook(px, cx, cy, s) {
  const col = hex("#c7d6ff");
  stamp(px, cx - 1.3 * s, cy - s, cx + 1.3 * s, cy + s, (x, y) => {
    const dx = (x - cx) / s;
    const dy = (y - cy) / s;
    const sag = 0.12 * (1 - Math.abs(dx));
    const topEdge = -0.55 + sag;
    const bottomEdge = 0.55 + sag;
    const inside = Math.abs(dx) < 1.1 && dy > topEdge && dy < bottomEdge;
    if (!inside) return 0;
    const edge = Math.min(1.1 - Math.abs(dx), dy - topEdge, bottomEdge - dy, Math.abs(dx) + 0.0);
    return edge < 0.06 ? 1 : 0;
  }, col, 0.2);
}

// ---------- logo ----------

const LOGO = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3b6cf6"/>
      <stop offset="1" stop-color="#1a2a6c"/>
    </linearGradient>
    <linearGradient id="line" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#ff3b5c"/>
      <stop offset="1" stop-color="#60a5fa"/>
    </linearGradient>
  </defs>
  <rect x="20" y="20" width="472" height="472" rx="102" fill="url(#bg)"/>
  <path d="M256 82 C 256 82 143 220 143 307 a 113 113 0 0 0 226 0 C 369 220 256 82 256 82 Z" fill="#f5f9ff"/>
  <circle cx="220" cy="307" r="36" fill="#9fc0ff" opacity="0.8"/>
  <rect x="136" y="446" width="240" height="8" rx="4" fill="url(#line)"/>
</svg>
`;

// ---------- output ----------

write("icons/icon.png", icon(512));
write("icons/32x32.png", icon(32));
write("icons/64x64.png", icon(64));
write("icons/128x128.png", icon(128));
write("icons/128x128@2x.png", icon(256));
write("favicon.png", icon(64));
write("orvalen-logo.svg", LOGO);
write("backgrounds/bg-song.png", background("song"));
write("backgrounds/bg-song-body.png", background("body"));
write("backgrounds/bg-bible.png", background("bible"));
