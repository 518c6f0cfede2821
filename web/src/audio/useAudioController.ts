// Joins the player to the song and projection stores; mounted once by the frame.
import { useCallback, useEffect, useState } from "react";
import { commands, type Song } from "../bridge";
import { reportError, trackEvent } from "../diagnostics";
import { useProjectionStore } from "../projection";
import { useOnlineStatus, useSongStore } from "../songs";
import { useAudioStore } from "./audioStore";
import { endOfAudio } from "./controller";
import { useAudioPlayer } from "./useAudioPlayer";

export function useAudioController() {
  const { isOnline } = useOnlineStatus();
  const player = useAudioPlayer({ isOnline, onAudioEnd: endOfAudio });
  const nowPlaying = useAudioStore((s) => s.nowPlaying);
  const selectedSong = useSongStore((s) => s.selectedSong);
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const [cachedOffline, setCachedOffline] = useState(false);
  const selectedUrl = selectedSong?.audioUrl ?? null;

  useEffect(() => {
    if (isOnline) return;
    let alive = true;
    setCachedOffline(false);
    if (!selectedUrl) return;
    commands.get_cached_audio_path({ audioUrl: selectedUrl }).then(
      (path) => alive && setCachedOffline(!!path),
      () => alive && setCachedOffline(false),
    );
    return () => {
      alive = false;
    };
  }, [isOnline, selectedUrl]);

  const { isPlaying, stop, pause, loadAndPlay } = player;

  // A paused audio of a song no longer selected is discarded.
  useEffect(() => {
    if (nowPlaying && !isPlaying && !isProjecting && selectedSong?.id !== nowPlaying.song.id) {
      stop();
      useAudioStore.getState().clearNowPlaying();
    }
  }, [nowPlaying, isPlaying, isProjecting, selectedSong, stop]);

  // Stopping the projection pauses the audio; starting it again does not resume it.
  const [wasProjecting, setWasProjecting] = useState(isProjecting);
  useEffect(() => {
    if (wasProjecting && !isProjecting && isPlaying) pause();
    setWasProjecting(isProjecting);
  }, [isProjecting, wasProjecting, isPlaying, pause]);

  const startPlaying = useCallback(
    async (song: Song) => {
      const url = song.audioUrl;
      if (!url) return;
      const begin = () => {
        useAudioStore.getState().setNowPlaying(song, url);
        void loadAndPlay(url);
        trackEvent("audio_played", { title: song.title, collection: song.collection });
      };
      if (isOnline) {
        begin();
        commands.download_audio({ audioUrl: url }).catch((error) => {
          console.error("Erro ao cachear áudio on play:", error);
          reportError("audio.cache_on_play", error);
        });
        return;
      }
      try {
        if (await commands.get_cached_audio_path({ audioUrl: url })) begin();
      } catch (error) {
        console.error("Erro ao verificar cache para playback offline:", error);
      }
    },
    [isOnline, loadAndPlay],
  );

  const stopPlaying = useCallback(() => {
    stop();
    useAudioStore.getState().clearNowPlaying();
  }, [stop]);

  return { ...player, nowPlaying, isCachedForOffline: isOnline || cachedOffline, startPlaying, stopPlaying };
}

export type AudioController = ReturnType<typeof useAudioController>;
