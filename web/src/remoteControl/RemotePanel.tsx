// The remote-control card: the switch, the address and pairing code with their
// QR image, the phones, the password and the tips.
import { Check, Copy, TriangleAlert } from "lucide-react";
import { Button, Switch } from "../ui";
import {
  CODE_ROTATED,
  deviceCountText,
  deviceSinceText,
  INTERFACE_LOST,
  KICK_ALL,
  KICK_ALL_ARMED,
  KICK_ALL_HINT,
  PASSWORD_HINT,
  QR_FAILED,
  QR_SIZE,
  STATUS_RUNNING,
  STATUS_STOPPED,
  TIPS,
} from "./model";
import { useRemotePanel, type QrImage, type RemotePanelState } from "./useRemotePanel";

export function RemotePanel() {
  const panel = useRemotePanel();
  const { running, info, busy, error } = panel;
  return (
    <section
      className="flex flex-col gap-4 rounded-xl border border-border bg-card p-5"
      aria-labelledby="remote-heading"
      data-testid="remote-panel"
    >
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h3 id="remote-heading" className="text-base font-semibold">
            Controle remoto
          </h3>
          <p className="text-sm text-muted-foreground">{running ? STATUS_RUNNING : STATUS_STOPPED}</p>
        </div>
        <div className="flex items-center gap-2">
          <span className="text-sm font-medium">Ativar controle remoto</span>
          <Switch checked={running} onChange={() => void panel.toggle()} label="Ativar controle remoto" disabled={busy} />
        </div>
      </div>

      {error !== null && (
        <div role="alert" className="flex gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm">
          <TriangleAlert size={16} className="mt-0.5 shrink-0 text-destructive" aria-hidden />
          <p>{error}</p>
        </div>
      )}

      {running && panel.interfaceLost && (
        <p className="rounded-md border border-warning/40 bg-warning/10 p-3 text-sm">{INTERFACE_LOST}</p>
      )}

      {!running && (
        <PasswordInput label="Senha (opcional)" panel={panel} />
      )}

      {running && info && <Pairing panel={panel} url={info.url} code={info.code} />}

      {running && <PasswordForm panel={panel} />}

      <details className="text-sm">
        <summary className="cursor-pointer font-medium">Não consegue conectar?</summary>
        <ol className="mt-2 list-decimal space-y-1 pl-5 text-muted-foreground">
          {TIPS.map((tip) => (
            <li key={tip}>{tip}</li>
          ))}
        </ol>
      </details>
    </section>
  );
}

/** The one password text, shared by the stopped and the running server's inputs. */
function PasswordInput({ label, panel }: { label: string; panel: RemotePanelState }) {
  return (
    <label className="flex flex-col gap-1 text-sm font-medium">
      {label}
      <input
        type="password"
        autoComplete="new-password"
        className="h-9 w-full max-w-xs rounded-md border border-border bg-background px-3 text-sm"
        value={panel.password}
        onChange={(e) => panel.setPassword(e.target.value)}
      />
    </label>
  );
}

function QrCode({ image }: { image: QrImage }) {
  if (image.state === "failed") return <p className="text-sm text-muted-foreground">{QR_FAILED}</p>;
  if (image.state === "pending") {
    return (
      <div
        role="img"
        aria-label="Gerando QR code"
        className="animate-pulse rounded-md bg-muted"
        style={{ width: QR_SIZE, height: QR_SIZE }}
      />
    );
  }
  return <img src={image.src} width={QR_SIZE} height={QR_SIZE} alt="QR code" className="rounded-md bg-white" />;
}

function Pairing({ panel, url, code }: { panel: RemotePanelState; url: string; code: string }) {
  const { deviceList, devices } = panel;
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start gap-5">
        <QrCode image={panel.qr} />
        <div className="flex min-w-0 flex-1 flex-col gap-3">
          <div className="flex flex-col gap-1">
            <p className="text-sm font-medium">Endereço</p>
            <div className="flex min-w-0 items-center gap-2">
              <code className="min-w-0 truncate rounded bg-muted px-2 py-1 text-xs" title={url}>
                {url}
              </code>
              <Button aria-label="Copiar endereço" onClick={() => void panel.copyAddress()}>
                {panel.copied ? <Check size={16} aria-hidden /> : <Copy size={16} aria-hidden />}
              </Button>
              <span role="status" className="sr-only">
                {panel.copied ? "Endereço copiado" : ""}
              </span>
            </div>
          </div>
          <div className="flex flex-col gap-1">
            <p className="text-sm font-medium">Código de pareamento</p>
            <p className="font-mono text-3xl font-semibold tracking-[0.3em]" data-testid="remote-code">
              {code}
            </p>
            {panel.codeRotated && <p className="text-sm text-muted-foreground">{CODE_ROTATED}</p>}
          </div>
          <p className="text-sm">{deviceCountText(devices)}</p>
        </div>
      </div>

      {deviceList.length > 0 && (
        <ul aria-label="Dispositivos conectados" className="flex flex-col gap-1">
          {deviceList.map((d) => (
            <li key={d.id} className="flex items-center justify-between gap-3 rounded-md border border-border px-3 py-1.5 text-sm">
              <span>{`${d.ip} · desde ${deviceSinceText(d.since)}`}</span>
              <Button aria-label={`Desconectar ${d.ip}`} onClick={() => void panel.kickOne(d.id)}>
                Desconectar
              </Button>
            </li>
          ))}
        </ul>
      )}

      {(devices > 0 || deviceList.length > 0) && (
        <div className="flex flex-col items-start gap-1">
          <Button variant={panel.armed ? "destructive" : "default"} onClick={() => void panel.kickAll()}>
            {panel.armed ? KICK_ALL_ARMED : KICK_ALL}
          </Button>
          <p className="text-xs text-muted-foreground">{KICK_ALL_HINT}</p>
        </div>
      )}
    </div>
  );
}

function PasswordForm({ panel }: { panel: RemotePanelState }) {
  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        void panel.submitPassword();
      }}
    >
      <PasswordInput label={`Senha ${panel.hasPassword ? "(definida)" : "(opcional)"}`} panel={panel} />
      <div className="flex gap-2">
        <Button type="submit" variant="primary" disabled={panel.password === ""}>
          Definir
        </Button>
        {panel.hasPassword && <Button onClick={panel.removePassword}>Remover</Button>}
      </div>
      <p className="text-xs text-muted-foreground">{PASSWORD_HINT}</p>
    </form>
  );
}
