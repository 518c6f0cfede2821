// Tells a single click from a double click: the first click waits 250 ms; a
// second one within that time is one double click and no single click.
import { useCallback, useEffect, useRef } from "react";

export const DOUBLE_CLICK_MS = 250;

export function useClickOrDoubleClick<A extends unknown[]>(
  onSingle: (...args: A) => void,
  onDouble: (...args: A) => void,
  delayMs = DOUBLE_CLICK_MS,
): (...args: A) => void {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const handlers = useRef({ onSingle, onDouble });
  handlers.current = { onSingle, onDouble };
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return useCallback(
    (...args: A) => {
      if (timer.current) {
        clearTimeout(timer.current);
        timer.current = null;
        handlers.current.onDouble(...args);
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        handlers.current.onSingle(...args);
      }, delayMs);
    },
    [delayMs],
  );
}
