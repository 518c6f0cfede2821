import { create } from "zustand";
import type { DownloadProgress } from "../bridge";
import type { UpdateErrorKind, UpdateStatus } from "./model";

export interface UpdateState {
  updateStatus: UpdateStatus;
  updateVersion: string | null;
  updateProgress: DownloadProgress | null;
  updateError: string | null;
  updateErrorKind: UpdateErrorKind;
  setUpdateStatus: (status: UpdateStatus) => void;
  setUpdateVersion: (version: string | null) => void;
  setUpdateProgress: (progress: DownloadProgress | null) => void;
  setUpdateError: (error: string | null, kind?: UpdateErrorKind) => void;
}

const INITIAL = {
  updateStatus: "idle" as UpdateStatus,
  updateVersion: null,
  updateProgress: null,
  updateError: null,
  updateErrorKind: null,
};

export const useUpdateStore = create<UpdateState>()((set) => ({
  ...INITIAL,
  setUpdateStatus: (updateStatus) => set({ updateStatus }),
  setUpdateVersion: (updateVersion) => set({ updateVersion }),
  setUpdateProgress: (updateProgress) => set({ updateProgress }),
  setUpdateError: (updateError, updateErrorKind = null) => set({ updateError, updateErrorKind }),
}));

/** Back to the state of a fresh page (tests). */
export function resetUpdateStore(): void {
  useUpdateStore.setState(INITIAL);
}
