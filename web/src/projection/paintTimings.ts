// When each payload reached the projection page's screen: the time React
// committed it and the time of the next animation frame, for the projection
// speed benchmark (bench/projection). A small fixed ring on window, cheap
// enough to stay on in every build.
export interface PaintTiming {
  token: number | null;
  content: string;
  /** Wall-clock milliseconds (performance.timeOrigin + performance.now()). */
  committed: number;
  /** The first animation frame after the commit; null until it comes (a hidden window gets none). */
  frame: number | null;
}

export const PAINT_TIMINGS_SIZE = 256;

const wallNow = () => performance.timeOrigin + performance.now();

type TimingsHolder = { __orvalenProjectionTimings?: PaintTiming[] };

export function recordPaintTiming(
  payload: { token?: number | null; content?: string | null },
  target: TimingsHolder = window as unknown as TimingsHolder,
): void {
  const ring = (target.__orvalenProjectionTimings ??= []);
  const entry: PaintTiming = {
    token: payload.token ?? null,
    content: (payload.content ?? "").slice(0, 80),
    committed: wallNow(),
    frame: null,
  };
  ring.push(entry);
  if (ring.length > PAINT_TIMINGS_SIZE) ring.splice(0, ring.length - PAINT_TIMINGS_SIZE);
  requestAnimationFrame(() => {
    entry.frame = wallNow();
  });
}
