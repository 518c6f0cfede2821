import { RemotePanel } from "../remoteControl";

// The remote-control section is the remote feature's own panel, mounted here so
// its local state (password form, pending disconnect) starts afresh each time
// the section opens.
export function RemoteSection() {
  return (
    <div className="flex max-w-3xl flex-col gap-6" data-testid="remote-section">
      <RemotePanel />
    </div>
  );
}
