import { useCallback, useEffect, useRef } from "react";
import {
  checkForUpdate as runCheck,
  downloadAndInstall as runInstall,
  newInstance,
  releaseInstance,
  retry as runRetry,
  type ShowSuccess,
} from "./controller";

export interface UseUpdaterOptions {
  /** The owner's success toast; the banner passes none. */
  showSuccess?: (text: string) => void;
}

/** The manual check, the install and the retry, with this user's own in-flight mark. */
export function useUpdater({ showSuccess }: UseUpdaterOptions = {}) {
  const instance = useRef(newInstance());
  const toast = useRef<ShowSuccess>(showSuccess);
  useEffect(() => {
    toast.current = showSuccess;
  });
  useEffect(() => {
    const current = instance.current;
    return () => releaseInstance(current);
  }, []);
  const show: ShowSuccess = (text) => toast.current?.(text);
  const checkForUpdate = useCallback(() => runCheck(instance.current, show), []);
  const downloadAndInstall = useCallback(() => runInstall(instance.current, show), []);
  const retry = useCallback(() => runRetry(instance.current, show), []);
  return { checkForUpdate, downloadAndInstall, retry };
}
