// The phone remote on the console's side: the server's state, the invisible
// bridge that answers the phones, and the panel that drives the server.
export { useRemoteStore, resetRemoteStore } from "./remoteStore";
export type { RemoteFields, RemoteState } from "./remoteStore";
export {
  kickAllRemoteDevices,
  kickRemoteDevice,
  listRemoteDevices,
  refreshRemoteStatus,
  setRemotePassword,
  startRemote,
  stopRemote,
} from "./controller";
export { buildRemoteSnapshot, handleRemoteCommand, REMOTE_COMMANDS } from "./handler";
export type { RemoteCommand, RemoteResult, RemoteSnapshot } from "./model";
export { RemoteBridge } from "./RemoteBridge";
export { RemotePanel } from "./RemotePanel";
export { setQrEncoder } from "./qr";
export type { QrEncoder } from "./qr";
