// The console's side of the phone server: the panel's actions, the listener
// that answers relayed commands, and the snapshot publisher.
import { commands, errorMessageOf, listen, type Json, type RemoteDevice, type Unlisten } from "../bridge";
import { useBibleStore } from "../bible";
import { reportError, trackEvent } from "../diagnostics";
import { useProjectionStore } from "../projection";
import { useSettingsStore } from "../settings";
import { useSongStore } from "../songs";
import { buildRemoteSnapshot, handleRemoteCommand } from "./handler";
import { failure, SNAPSHOT_FAILED, type RemoteCommand, type RemoteResult } from "./model";
import { useRemoteStore } from "./remoteStore";

const store = () => useRemoteStore.getState();

function failWith(source: string, error: unknown): false {
  store().setError(errorMessageOf(error));
  reportError(source, error);
  return false;
}

// ---------- actions ----------

/** Adopts a server that already runs (one the back end restored at start-up). */
export async function refreshRemoteStatus(): Promise<void> {
  try {
    const status = await commands.remote_status();
    if (status.running && status.info) {
      store().setStarted(status.info);
      store().setDevices(status.devices);
      store().setHasPassword(status.hasPassword);
    }
  } catch (error) {
    reportError("remote.status", error);
  }
}

export async function startRemote(interfaceIp: string | null, password: string | null): Promise<boolean> {
  try {
    const info = await commands.remote_start({ interfaceIp: interfaceIp || null, password: password || null });
    store().setStarted(info);
    store().setHasPassword(Boolean(password));
    trackEvent("remote_started", { password: Boolean(password) });
    return true;
  } catch (error) {
    return failWith("remote.start", error);
  }
}

export async function stopRemote(): Promise<boolean> {
  try {
    await commands.remote_stop();
    trackEvent("remote_stopped", { peak_devices: store().peakDevices });
    store().setStopped();
    return true;
  } catch (error) {
    return failWith("remote.stop", error);
  }
}

export async function setRemotePassword(password: string | null): Promise<boolean> {
  try {
    await commands.remote_set_password({ password });
    const status = await commands.remote_status();
    if (status.info) store().setStarted(status.info);
    store().setHasPassword(status.hasPassword);
    return true;
  } catch (error) {
    return failWith("remote.password", error);
  }
}

export async function listRemoteDevices(): Promise<RemoteDevice[]> {
  try {
    return await commands.remote_list_devices();
  } catch (error) {
    reportError("remote.devices", error);
    return [];
  }
}

export async function kickRemoteDevice(id: number): Promise<boolean> {
  try {
    const kicked = await commands.remote_kick_device({ id });
    if (kicked) trackEvent("remote_device_kicked", { all: false });
    return kicked;
  } catch (error) {
    return failWith("remote.kick", error);
  }
}

export async function kickAllRemoteDevices(): Promise<boolean> {
  let kicked: boolean;
  try {
    kicked = await commands.remote_kick_all();
  } catch (error) {
    return failWith("remote.kick_all", error);
  }
  if (!kicked) return false;
  trackEvent("remote_device_kicked", { all: true });
  try {
    const status = await commands.remote_status();
    if (status.info) store().setInfo(status.info);
  } catch (error) {
    reportError("remote.status", error);
  }
  return true;
}

// ---------- listener ----------

async function answer(command: RemoteCommand): Promise<void> {
  let result: RemoteResult;
  try {
    result = await handleRemoteCommand(command);
  } catch (error) {
    reportError("remote.command", error);
    result = failure("command_failed");
  }
  try {
    await commands.remote_ack({ cmdId: command.cmdId, result: result as unknown as Json });
  } catch (error) {
    reportError("remote.ack", error);
  }
}

/** Listens to the server's five events; returns what removes every listener. */
export function startRemoteListener(): Unlisten {
  const removers: Unlisten[] = [];
  const register = (add: () => Unlisten) => {
    try {
      removers.push(add());
    } catch (error) {
      reportError("remote.listen", error);
    }
  };
  // Each command runs on its own: a slow one never holds the next back.
  register(() => listen("remote-command", (payload) => void answer(payload)));
  register(() => listen("remote-devices", ({ count }) => store().setDevices(count)));
  register(() => listen("remote-code-rotated", () => store().setCodeRotated(true)));
  register(() => listen("remote-info", (info) => store().setInfo(info)));
  register(() => listen("remote-interface-lost", () => store().setInterfaceLost(true)));
  return () => {
    for (const remove of removers.splice(0)) remove();
  };
}

// ---------- snapshot publisher ----------

export const SNAPSHOT_DELAY_MS = 50;

/**
 * Publishes the snapshot now, then 50 ms after the last of each burst of store
 * changes, sending only a text that differs from the last one delivered.
 * Returns what stops it.
 */
export function startSnapshotPublisher(): () => void {
  let lastText = "";
  let timer: ReturnType<typeof setTimeout> | null = null;
  let active = true;

  const publish = async () => {
    const snapshot = buildRemoteSnapshot();
    const text = JSON.stringify(snapshot);
    if (text === lastText) return;
    lastText = text;
    try {
      await commands.remote_publish_snapshot({ snapshot: snapshot as unknown as Json });
      if (active) store().setError(null);
    } catch (error) {
      // Forgotten so the next change sends it again even if nothing differs.
      if (lastText === text) lastText = "";
      if (active) store().setError(SNAPSHOT_FAILED);
      reportError("remote.snapshot", error);
    }
  };

  const schedule = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void publish();
    }, SNAPSHOT_DELAY_MS);
  };

  void publish();
  const unsubscribe = [useSongStore, useBibleStore, useProjectionStore, useSettingsStore].map((s) =>
    s.subscribe(schedule),
  );
  return () => {
    active = false;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    for (const stop of unsubscribe) stop();
  };
}
