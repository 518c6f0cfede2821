import { useEffect, useRef } from "react";
import { SEARCH_PAUSE_MS } from "./model";

/** Runs `run` once the inputs have been still for the typing pause; each change restarts the wait. */
export function useDebouncedSearch(run: (query: string, category: string) => void, query: string, category: string): void {
  const runRef = useRef(run);
  runRef.current = run;
  useEffect(() => {
    const timer = setTimeout(() => runRef.current(query, category), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [query, category]);
}
