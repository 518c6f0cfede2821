// The remote-control section. Its panel (pairing, password, phones) lives in
// the remote-control feature and is mounted here, so its own state starts
// afresh each time the section opens.
export function RemoteSection() {
  return (
    <div className="flex max-w-3xl flex-col gap-6" data-testid="remote-section">
      <h2 className="text-lg font-bold">Controle remoto</h2>
    </div>
  );
}
