// The now-playing bar at the foot of the console.
import { useRef } from "react";
import { Pause, Play } from "lucide-react";
import { useUiStore } from "../frame";
import { selectSong, useSongStore } from "../songs";
import { Button } from "../ui";
import { formatAudioTime, seekForKey } from "./model";
import type { AudioController } from "./useAudioController";

/** Whether the bar has something to show: a song with audio that can play now. */
export function useNowPlayingVisible(audio: AudioController): boolean {
  const selected = useSongStore((s) => s.selectedSong);
  const song = audio.nowPlaying?.song ?? selected;
  if (!song) return false;
  if (!audio.nowPlaying && !selected?.audioUrl) return false;
  if (!audio.nowPlaying && !audio.isCachedForOffline) return false;
  return true;
}

export function NowPlayingBar({ audio }: { audio: AudioController }) {
  const selected = useSongStore((s) => s.selectedSong);
  const visible = useNowPlayingVisible(audio);
  const bar = useRef<HTMLDivElement>(null);
  const song = audio.nowPlaying?.song ?? selected;
  if (!visible || !song) return null;

  const label = audio.isPlaying ? "Pausar" : audio.isLoading ? "Carregando" : "Reproduzir";
  const onPlay = () => {
    if (!audio.nowPlaying) void audio.startPlaying(song);
    else if (audio.isPlaying) audio.pause();
    else audio.play();
  };
  const duration = audio.duration > 0 ? audio.duration : 0;
  const fraction = duration > 0 ? Math.min(1, audio.currentTime / duration) : 0;
  const seekAt = (clientX: number) => {
    const box = bar.current?.getBoundingClientRect();
    if (!box || duration <= 0 || box.width <= 0) return;
    audio.seek(Math.min(1, Math.max(0, (clientX - box.left) / box.width)) * duration);
  };
  const goTo = `Ir para "${song.title}"`;

  return (
    <div className="flex items-center gap-3 border-t border-border bg-card px-4 py-2" data-testid="now-playing">
      <Button
        aria-label={label}
        disabled={!!audio.nowPlaying && (audio.isLoading || audio.hasError)}
        onClick={onPlay}
      >
        {audio.isLoading ? (
          <span className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent" />
        ) : audio.isPlaying ? (
          <Pause size={16} />
        ) : (
          <Play size={16} />
        )}
      </Button>
      <Button
        variant="ghost"
        className="max-w-[30%] truncate"
        aria-label={goTo}
        title={goTo}
        onClick={() => {
          useUiStore.getState().setActiveTab("songs");
          selectSong(song);
        }}
      >
        {song.title}
      </Button>
      <span className="font-mono text-xs tabular-nums">{formatAudioTime(audio.currentTime)}</span>
      <div
        ref={bar}
        role="slider"
        tabIndex={0}
        aria-label="Progresso do áudio"
        aria-valuemin={0}
        aria-valuemax={Math.floor(duration)}
        aria-valuenow={Math.floor(audio.currentTime)}
        className="relative h-2 flex-1 cursor-pointer rounded bg-muted"
        onMouseDown={(e) => {
          seekAt(e.clientX);
          const move = (m: MouseEvent) => seekAt(m.clientX);
          const up = () => {
            window.removeEventListener("mousemove", move);
            window.removeEventListener("mouseup", up);
          };
          window.addEventListener("mousemove", move);
          window.addEventListener("mouseup", up);
        }}
        onKeyDown={(e) => {
          const to = seekForKey(e.key, audio.currentTime, duration);
          if (to === null) return;
          e.preventDefault();
          audio.seek(to);
        }}
      >
        <div className="absolute inset-y-0 left-0 rounded bg-primary" style={{ width: `${fraction * 100}%` }} />
      </div>
      <span className="font-mono text-xs tabular-nums">{formatAudioTime(audio.duration)}</span>
    </div>
  );
}
