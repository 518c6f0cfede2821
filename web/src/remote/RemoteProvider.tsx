// The page's context: the connection, its state record, the toast, the
// unresponsive flag, and `send`, which refuses what a frozen projection forbids
// and turns every command reply into a toast or the red banner.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { ReactNode } from "react";
import type { RemoteConnection, RemoteState, Reply } from "./connection";
import { FROZEN_BLOCKED_COMMANDS, TOAST_DURATION_MS, TOAST_TEXTS, replyToast } from "./model";

export interface RemoteContextValue {
  conn: RemoteConnection;
  state: RemoteState;
  toast: string | null;
  unresponsive: boolean;
  clearUnresponsive: () => void;
  notify: (text: string) => void;
  send: (name: string, args?: Record<string, unknown>) => Promise<Reply | null>;
}

const RemoteContext = createContext<RemoteContextValue | null>(null);

export function useRemote(): RemoteContextValue {
  const value = useContext(RemoteContext);
  if (!value) throw new Error("useRemote outside RemoteProvider");
  return value;
}

/** Controls are off without a snapshot, while reconnecting and while the desktop does not answer. */
export function useControlsLocked(): boolean {
  const { state, unresponsive } = useRemote();
  return !state.snapshot || state.phase === "reconnecting" || unresponsive;
}

export function RemoteProvider({ conn, children }: { conn: RemoteConnection; children: ReactNode }) {
  const state = useSyncExternalStore(conn.subscribe, conn.getState, conn.getState);
  const [toast, setToast] = useState<string | null>(null);
  const [unresponsive, setUnresponsive] = useState(false);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    },
    [],
  );

  const notify = useCallback((text: string) => {
    setToast(text);
    if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToast(null);
    }, TOAST_DURATION_MS);
  }, []);

  const clearUnresponsive = useCallback(() => setUnresponsive(false), []);

  const send = useCallback(
    async (name: string, args: Record<string, unknown> = {}): Promise<Reply | null> => {
      const before = conn.getState().snapshot;
      if (before?.isFrozen && FROZEN_BLOCKED_COMMANDS.includes(name)) {
        notify(name === "clear" ? TOAST_TEXTS.unfreezeToClear : TOAST_TEXTS.unfreezeToChange);
        return null;
      }
      const sent = name === "next" || name === "prev" ? { ...args, expectedIndex: before?.activeIndex ?? 0 } : args;
      const reply = await conn.command(name, sent);
      setUnresponsive(reply.status === "desktop_unresponsive");
      const text = replyToast(reply.status, !!conn.getState().snapshot?.isFrozen);
      if (text) notify(text);
      return reply;
    },
    [conn, notify],
  );

  const value = useMemo(
    () => ({ conn, state, toast, unresponsive, clearUnresponsive, notify, send }),
    [conn, state, toast, unresponsive, clearUnresponsive, notify, send],
  );
  return <RemoteContext.Provider value={value}>{children}</RemoteContext.Provider>;
}
