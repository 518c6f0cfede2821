// The phone server as the console sees it. Memory only: the server keeps its
// own settings in the back end.
import { create } from "zustand";
import type { RemoteInfo } from "../bridge";

export interface RemoteFields {
  running: boolean;
  info: RemoteInfo | null;
  devices: number;
  hasPassword: boolean;
  peakDevices: number;
  codeRotated: boolean;
  interfaceLost: boolean;
  error: string | null;
}

export interface RemoteState extends RemoteFields {
  setStarted: (info: RemoteInfo) => void;
  setInfo: (info: RemoteInfo) => void;
  setStopped: () => void;
  setHasPassword: (hasPassword: boolean) => void;
  setDevices: (devices: number) => void;
  setCodeRotated: (codeRotated: boolean) => void;
  setInterfaceLost: (interfaceLost: boolean) => void;
  setError: (error: string | null) => void;
}

export const INITIAL_REMOTE_FIELDS: RemoteFields = {
  running: false,
  info: null,
  devices: 0,
  hasPassword: false,
  peakDevices: 0,
  codeRotated: false,
  interfaceLost: false,
  error: null,
};

export const useRemoteStore = create<RemoteState>()((set, get) => ({
  ...INITIAL_REMOTE_FIELDS,
  setStarted: (info) =>
    set({ running: true, info, error: null, codeRotated: false, interfaceLost: false, peakDevices: 0 }),
  setInfo: (info) => set({ info, interfaceLost: false }),
  setStopped: () =>
    set({ running: false, info: null, devices: 0, hasPassword: false, codeRotated: false, interfaceLost: false }),
  setHasPassword: (hasPassword) => set({ hasPassword }),
  setDevices: (devices) => set({ devices, peakDevices: Math.max(get().peakDevices, devices) }),
  setCodeRotated: (codeRotated) => set({ codeRotated }),
  setInterfaceLost: (interfaceLost) => set({ interfaceLost }),
  setError: (error) => set({ error }),
}));

/** For tests: the store as a fresh console has it. */
export function resetRemoteStore(): void {
  useRemoteStore.setState(INITIAL_REMOTE_FIELDS);
}
