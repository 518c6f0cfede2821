// The player's state for the screens; the element itself lives in AudioPlayer.
import { useEffect, useMemo, useRef, useState } from "react";
import { AudioPlayer, IDLE, type PlayerState } from "./player";

export function useAudioPlayer({ isOnline, onAudioEnd }: { isOnline: boolean; onAudioEnd: () => void }) {
  const [state, setState] = useState<PlayerState>(IDLE);
  // Read when events arrive, not when the element was made.
  const latest = useRef({ isOnline, onAudioEnd });
  latest.current = { isOnline, onAudioEnd };
  const player = useRef<AudioPlayer | null>(null);
  player.current ??= new AudioPlayer({
    update: (patch) => setState((s) => ({ ...s, ...patch })),
    isOnline: () => latest.current.isOnline,
    onAudioEnd: () => latest.current.onAudioEnd(),
  });
  useEffect(() => () => player.current?.dispose(), []);
  const p = player.current;
  const actions = useMemo(
    () => ({
      loadAndPlay: (audioUrl: string) => p.loadAndPlay(audioUrl),
      play: () => p.play(),
      pause: () => p.pause(),
      stop: () => p.stop(),
      seek: (seconds: number) => p.seek(seconds),
    }),
    [p],
  );
  return { ...state, ...actions };
}
