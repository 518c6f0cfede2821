// The automatic sync (once after start and on each return of the network, when
// the operator allows it) and the fields every screen that shows the sync reads.
import { useCallback, useEffect, useRef } from "react";
import { trackEvent } from "../diagnostics";
import { browserOnline, useSyncStore } from "./syncStore";

/** Follows the web view's online flag into the sync store. */
export function useOnlineStatus(): { isOnline: boolean } {
  const isOnline = useSyncStore((s) => s.isOnline);
  useEffect(() => {
    const { setIsOnline } = useSyncStore.getState();
    setIsOnline(browserOnline());
    const online = () => setIsOnline(true);
    const offline = () => setIsOnline(false);
    window.addEventListener("online", online);
    window.addEventListener("offline", offline);
    return () => {
      window.removeEventListener("online", online);
      window.removeEventListener("offline", offline);
    };
  }, []);
  return { isOnline };
}

// Once per page load, however often App mounts.
let startSyncDone = false;

export function resetSongSync(): void {
  startSyncDone = false;
}

function autoSync(): void {
  if (useSyncStore.getState().autoSyncEnabled) void useSyncStore.getState().triggerSync();
}

/**
 * `automatic` belongs to the one mount in App, which says when the stores are
 * `ready`; screens that only show the sync leave both off.
 */
export function useSongSync({ automatic = false, ready = false }: { automatic?: boolean; ready?: boolean } = {}) {
  const { isOnline } = useOnlineStatus();
  const isSyncing = useSyncStore((s) => s.isSyncing);
  const lastSyncAt = useSyncStore((s) => s.lastSyncAt);

  useEffect(() => {
    if (!automatic || !ready || startSyncDone) return;
    startSyncDone = true;
    if (useSyncStore.getState().isOnline) autoSync();
  }, [automatic, ready]);

  const wasOnline = useRef(isOnline);
  const readyRef = useRef(ready);
  readyRef.current = ready;
  useEffect(() => {
    const back = !wasOnline.current && isOnline;
    wasOnline.current = isOnline;
    if (automatic && back && readyRef.current) autoSync();
  }, [automatic, isOnline]);

  const syncNow = useCallback(() => {
    trackEvent("sync_triggered");
    return useSyncStore.getState().triggerSync();
  }, []);

  return { syncNow, isSyncing, lastSyncAt, isOnline };
}
