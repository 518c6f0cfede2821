// What the audio does across stores: the end of a song's audio may end the projection.
import { closeProjection, useProjectionStore } from "../projection";
import { useAudioStore } from "./audioStore";

export function endOfAudio(): void {
  useAudioStore.getState().clearNowPlaying();
  if (!useAudioStore.getState().endProjectionOnAudioEnd) return;
  if (!useProjectionStore.getState().isProjecting) return;
  // The clock stops through its own watcher of this flag.
  useProjectionStore.setState({ isProjecting: false, isFrozen: false });
  closeProjection().catch((error) => console.error("Erro ao fechar projeção ao fim do áudio:", error));
}
