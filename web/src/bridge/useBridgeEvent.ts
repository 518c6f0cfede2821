import { useEffect, useLayoutEffect, useRef } from "react";
import { listen, type EventMap, type EventName } from "./events";

/**
 * Listens to a native event while the component is mounted. The handler is kept
 * in a ref, so a new handler on every render neither drops nor doubles the
 * listener; `listen` registers at once, so the unmount always finds it to remove.
 */
export function useBridgeEvent<K extends EventName>(event: K, handler: (payload: EventMap[K]) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => listen(event, (payload) => latest.current(payload)), [event]);
}
