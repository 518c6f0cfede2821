// The audio player's pure parts: the time text, which addresses the player
// accepts, and the pre-cache's choice of what to download.

export const LOAD_TIMEOUT_MS = 15_000;
export const PRECACHE_RETRY_MS = 60_000;
export const SEEK_STEP_S = 5;

/** 3:07; anything not a finite, non-negative number is 0:00. */
export function formatAudioTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/**
 * The player loads only web addresses, files of the data directory through the
 * local-file scheme and the program's own assets; anything else (a song's
 * address may come from the song library) is refused, online or not.
 */
export function isPlayableSource(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  switch (parsed.protocol) {
    case "http:":
    case "https:":
      return true;
    case "orvalen-file:":
      return parsed.host === "localhost";
    case "orvalen:":
      return parsed.host === "app";
    default:
      return false;
  }
}

/** Addresses of the program's own schemes, which the page reads for the media element. */
export function isReadByPage(url: string): boolean {
  return /^orvalen(-file)?:/i.test(url);
}

export function isRemoteSource(url: string): boolean {
  return /^https?:/i.test(url);
}

export interface SourceChoice {
  source: string;
  fallback: string | null;
}

/** The cached file first, the song's own address as its fallback. */
export function chooseSource(audioUrl: string, cachedAddress: string | null): SourceChoice {
  return cachedAddress ? { source: cachedAddress, fallback: audioUrl } : { source: audioUrl, fallback: null };
}

/** Whether a failed or slow source may fall back to the song's address. */
export function canFallBack(source: string, fallback: string | null, isOnline: boolean): fallback is string {
  return fallback !== null && fallback !== source && isOnline && isPlayableSource(fallback);
}

export interface PrecacheMemory {
  requested: Set<string>;
  failedAt: Map<string, number>;
}

/** The addresses of a service list to download now. */
export function addressesToPrecache(
  audioUrls: (string | null | undefined)[],
  memory: PrecacheMemory,
  now: number,
): string[] {
  const picked: string[] = [];
  for (const url of audioUrls) {
    if (!url || memory.requested.has(url) || picked.includes(url)) continue;
    const failed = memory.failedAt.get(url);
    if (failed !== undefined && now - failed < PRECACHE_RETRY_MS) continue;
    picked.push(url);
  }
  return picked;
}

/** The position a key on the progress slider moves to; null for other keys. */
export function seekForKey(key: string, current: number, duration: number): number | null {
  switch (key) {
    case "ArrowRight":
    case "ArrowUp":
      return Math.min(duration, current + SEEK_STEP_S);
    case "ArrowLeft":
    case "ArrowDown":
      return Math.max(0, current - SEEK_STEP_S);
    case "Home":
      return 0;
    case "End":
      return duration;
    default:
      return null;
  }
}
