import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { readFile } from "./fs";

export type FileObjectUrl = { path: string; url: string } | { path: string; failed: true } | null;

/**
 * A file of the data directory read through the shell's file-read command and
 * shown through an object URL. The URL is released when the path changes or
 * the component goes, and a read that lands for an old path is dropped. Null
 * while there is no path or the current path is still being read. `toBlob`
 * (a stable function) may turn the bytes into something else to show, such as
 * a reduced copy.
 */
export function useFileObjectUrl(
  path: string,
  onError?: (error: unknown) => void,
  toBlob?: (bytes: Uint8Array) => Promise<Blob>,
): FileObjectUrl {
  const [shown, setShown] = useState<FileObjectUrl>(null);
  const latest = useRef(onError);
  useLayoutEffect(() => {
    latest.current = onError;
  });

  useEffect(() => {
    if (!path) return;
    let current = true;
    let url: string | null = null;
    readFile(path)
      .then((bytes) => (!current ? null : toBlob ? toBlob(bytes) : new Blob([bytes as BlobPart])))
      .then(
        (blob) => {
          if (!current || !blob) return;
          url = URL.createObjectURL(blob);
          setShown({ path, url });
        },
        (error) => {
          if (!current) return;
          latest.current?.(error);
          setShown({ path, failed: true });
        },
      );
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [path, toBlob]);

  return shown && path && shown.path === path ? shown : null;
}
