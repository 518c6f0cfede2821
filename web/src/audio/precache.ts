// Downloads the audio of the service list into the cache in the background:
// once per address per connected period, a failed one not again within 60 s.
import { commands } from "../bridge";
import { reportError } from "../diagnostics";
import { addressesToPrecache, type PrecacheMemory } from "./model";

const memory: PrecacheMemory = { requested: new Set(), failedAt: new Map() };
let wasOnline: boolean | null = null;

/** One run, for a change of the service list or of the online state. */
export function runAudioPrecache(audioUrls: (string | null | undefined)[], isOnline: boolean, now = Date.now()): void {
  const cameOnline = wasOnline === false && isOnline;
  wasOnline = isOnline;
  if (!isOnline) return;
  for (const url of addressesToPrecache(audioUrls, memory, now)) {
    memory.requested.add(url);
    commands.download_audio({ audioUrl: url }).catch((error) => {
      console.error("Erro ao pré-cachear áudio:", error);
      reportError("audio.precache", error);
      memory.requested.delete(url);
      memory.failedAt.set(url, Date.now());
    });
  }
  // Addresses asked before the disconnection are asked again at the next run.
  if (cameOnline) {
    memory.requested.clear();
    memory.failedAt.clear();
  }
}

/** For tests. */
export function resetAudioPrecache(): void {
  memory.requested.clear();
  memory.failedAt.clear();
  wasOnline = null;
}
