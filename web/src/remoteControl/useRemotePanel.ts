// The remote panel's state: the server's fields, the password text, the
// device list, the QR image, the copy and the two-click disconnect.
import { useCallback, useEffect, useRef, useState } from "react";
import type { RemoteDevice } from "../bridge";
import { writeClipboard } from "./clipboard";
import {
  kickAllRemoteDevices,
  kickRemoteDevice,
  listRemoteDevices,
  setRemotePassword,
  startRemote,
  stopRemote,
} from "./controller";
import { COPIED_MS, COPY_FAILED, KICK_ALL_ARM_MS } from "./model";
import { qrDataUrl } from "./qr";
import { useRemoteStore } from "./remoteStore";

export type QrImage = { state: "pending" } | { state: "ready"; src: string } | { state: "failed" };

/** The QR image of `url`; a result for an older url, or after unmount, is dropped. */
export function useQrImage(url: string | null): QrImage {
  const [image, setImage] = useState<{ url: string; image: QrImage } | null>(null);
  useEffect(() => {
    if (!url) return;
    let live = true;
    qrDataUrl(url).then(
      (src) => live && setImage({ url, image: { state: "ready", src } }),
      () => live && setImage({ url, image: { state: "failed" } }),
    );
    return () => {
      live = false;
    };
  }, [url]);
  return image && image.url === url ? image.image : { state: "pending" };
}

/** A flag that turns itself off `ms` after each `on()`; its timer dies with the component. */
function useTimedFlag(ms: number) {
  const [value, setValue] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const on = useCallback(() => {
    clear();
    setValue(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setValue(false);
    }, ms);
  }, [clear, ms]);
  const off = useCallback(() => {
    clear();
    setValue(false);
  }, [clear]);
  useEffect(() => clear, [clear]);
  return [value, on, off] as const;
}

export function useRemotePanel() {
  const running = useRemoteStore((s) => s.running);
  const info = useRemoteStore((s) => s.info);
  const devices = useRemoteStore((s) => s.devices);
  const hasPassword = useRemoteStore((s) => s.hasPassword);
  const codeRotated = useRemoteStore((s) => s.codeRotated);
  const interfaceLost = useRemoteStore((s) => s.interfaceLost);
  const error = useRemoteStore((s) => s.error);

  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [deviceList, setDeviceList] = useState<RemoteDevice[]>([]);
  const [copied, showCopied, hideCopied] = useTimedFlag(COPIED_MS);
  const [armed, arm, disarm] = useTimedFlag(KICK_ALL_ARM_MS);
  const qr = useQrImage(running && info ? info.url : null);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Newest wins: every fetch and every change of the server numbers the list.
  const listGeneration = useRef(0);
  const fetchDevices = useCallback(async () => {
    const mine = ++listGeneration.current;
    const list = await listRemoteDevices();
    if (mounted.current && mine === listGeneration.current) setDeviceList(list);
  }, []);

  useEffect(() => {
    if (running) {
      void fetchDevices();
    } else {
      listGeneration.current++;
      setDeviceList([]);
    }
    return () => {
      listGeneration.current++;
    };
  }, [running, devices, fetchDevices]);

  const toggle = async () => {
    if (busy) return;
    setBusy(true);
    try {
      if (running) await stopRemote();
      else if (await startRemote(null, password)) setPassword("");
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const copyAddress = async () => {
    if (!info) return;
    try {
      await writeClipboard(info.url);
      if (mounted.current) showCopied();
    } catch {
      if (mounted.current) hideCopied();
      useRemoteStore.getState().setError(COPY_FAILED);
    }
  };

  const kickOne = async (id: number) => {
    await kickRemoteDevice(id);
    await fetchDevices();
  };

  const kickAll = async () => {
    if (!armed) {
      arm();
      return;
    }
    disarm();
    await kickAllRemoteDevices();
    await fetchDevices();
  };

  const submitPassword = async () => {
    if (password === "") return;
    if (await setRemotePassword(password)) {
      if (mounted.current) setPassword("");
    }
  };

  const removePassword = () => void setRemotePassword(null);

  return {
    running,
    info,
    devices,
    hasPassword,
    codeRotated,
    interfaceLost,
    error,
    password,
    setPassword,
    busy,
    deviceList,
    copied,
    armed,
    qr,
    toggle,
    copyAddress,
    kickOne,
    kickAll,
    submitPassword,
    removePassword,
  };
}

export type RemotePanelState = ReturnType<typeof useRemotePanel>;
