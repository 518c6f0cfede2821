// Small pieces that several screens of the phone page share.
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { ComponentProps, ReactNode } from "react";
import { useControlsLocked, useRemote } from "./RemoteProvider";

export const PRIMARY = "bg-brand text-white active:bg-brand-pressed disabled:opacity-40";
export const SECONDARY = "bg-raised text-white active:bg-surface disabled:opacity-40";

export function LinkButton({ className = "", ...rest }: ComponentProps<"button">) {
  return (
    <button
      type="button"
      className={`min-h-11 px-2 font-semibold text-accent active:underline ${className}`}
      {...rest}
    />
  );
}

export function SkeletonRows({ count }: { count: number }) {
  return (
    <div className="flex flex-col gap-2" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="remote-pulse h-12 rounded-lg bg-raised" />
      ))}
    </div>
  );
}

export function ConnectionBanner() {
  const { state, unresponsive, clearUnresponsive } = useRemote();
  if (state.phase === "reconnecting") {
    return (
      <div role="status" className="rounded-lg border border-amber-500/40 bg-amber-500/15 px-3 py-2 text-sm text-amber-200">
        <p className="font-bold">Reconectando...</p>
        <p>A projeção não foi alterada</p>
      </div>
    );
  }
  if (unresponsive) {
    return (
      <div role="alert" className="rounded-lg border border-red-500/40 bg-red-500/15 px-3 py-2 text-sm text-red-200">
        <p className="font-bold">Computador não responde. Vá até o computador.</p>
        <LinkButton onClick={clearUnresponsive}>Tentar de novo</LinkButton>
      </div>
    );
  }
  return null;
}

export function SlideNav({ size }: { size: "primary" | "mini" }) {
  const { state, send } = useRemote();
  const locked = useControlsLocked();
  const snapshot = state.snapshot;
  const disabled = locked || !snapshot?.isProjecting;
  const frozen = !!snapshot?.isFrozen;
  const primary = size === "primary";
  const icon = primary ? 28 : 18;
  const shape = primary
    ? "h-[72px] text-lg narrow-stack:h-14 landscape:h-14"
    : "h-11 text-sm";
  const button = `flex flex-1 items-center justify-center gap-2 rounded-xl font-semibold ${shape} ${
    primary ? "narrow-stack:flex-none landscape:flex-none" : ""
  }`;
  return (
    <div className={`flex gap-2 ${primary ? "narrow-stack:flex-col-reverse landscape:flex-col-reverse" : ""}`}>
      <button
        type="button"
        className={`${button} ${SECONDARY}`}
        disabled={disabled}
        aria-disabled={frozen || undefined}
        onClick={() => void send("prev")}
      >
        <ChevronLeft size={icon} aria-hidden="true" />
        Anterior
      </button>
      <button
        type="button"
        className={`${button} ${PRIMARY}`}
        disabled={disabled}
        aria-disabled={frozen || undefined}
        onClick={() => void send("next")}
      >
        Próximo
        <ChevronRight size={icon} aria-hidden="true" />
      </button>
    </div>
  );
}

export function LoadError({ onRetry }: { onRetry: () => void }) {
  return (
    <div className="flex flex-col items-center gap-1 py-8 text-center text-gray-300">
      <p>Não foi possível carregar</p>
      <LinkButton onClick={onRetry}>Tentar de novo</LinkButton>
    </div>
  );
}

export function BackButton({ label, onBack }: { label: string; onBack: () => void }) {
  return (
    <button
      type="button"
      className="flex min-h-11 items-center gap-1 self-start font-semibold text-accent"
      onClick={onBack}
    >
      <ChevronLeft size={20} aria-hidden="true" />
      {label}
    </button>
  );
}

export function ListRow({ children, ...rest }: ComponentProps<"button"> & { children: ReactNode }) {
  return (
    <button
      type="button"
      className="flex min-h-12 w-full items-center gap-3 rounded-lg bg-raised px-3 py-2 text-left active:bg-surface aria-[current=true]:ring-2 aria-[current=true]:ring-accent aria-pressed:bg-brand/30 aria-pressed:ring-2 aria-pressed:ring-accent"
      {...rest}
    >
      {children}
    </button>
  );
}
