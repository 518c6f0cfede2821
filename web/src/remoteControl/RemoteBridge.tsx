// Mounted once in the console frame: adopts a server that already runs and,
// while one runs, answers its phones and keeps them up to date.
import { useEffect } from "react";
import { refreshRemoteStatus, startRemoteListener, startSnapshotPublisher } from "./controller";
import { useRemoteStore } from "./remoteStore";

export function RemoteBridge() {
  const running = useRemoteStore((s) => s.running);

  useEffect(() => {
    void refreshRemoteStatus();
  }, []);

  useEffect(() => {
    if (!running) return;
    const stopListener = startRemoteListener();
    const stopPublisher = startSnapshotPublisher();
    return () => {
      stopListener();
      stopPublisher();
    };
  }, [running]);

  return null;
}
