// Keeps the audio of the song service list in the cache; mounted once by the frame.
import { useEffect } from "react";
import { useOnlineStatus, useSongStore } from "../songs";
import { runAudioPrecache } from "./precache";

export function useAudioPrecache(): void {
  const { isOnline } = useOnlineStatus();
  const playlist = useSongStore((s) => s.playlist);
  useEffect(() => runAudioPrecache(playlist.map((s) => s.audioUrl), isOnline), [playlist, isOnline]);
}
