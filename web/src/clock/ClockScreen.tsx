// The clock tab: the current time or a countdown, projected once a second.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, ChevronUp } from "lucide-react";
import { monitorOptions, PausedNotice, useMonitors, useProjectionStore } from "../projection";
import { Button, Select } from "../ui";
import { startRepeat } from "./controller";
import { formatClock, type TimerFieldName } from "./model";
import { useClockControls } from "./useClockControls";

export function ClockScreen({ guide }: { guide?: ReactNode } = {}) {
  const c = useClockControls();
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const paused = useProjectionStore((s) => s.pausedMonitor);
  return (
    <section className="flex h-full flex-col gap-4 p-6" data-testid="clock-screen">
      <header className="flex items-start gap-4">
        <div className="flex-1">
          <div className="flex items-center gap-2">
            <h2 className="text-lg font-semibold">Relógio / Timer</h2>
            {guide}
          </div>
          <p className="text-sm opacity-70">Projete a hora atual ou um timer configurável na tela de projeção.</p>
        </div>
        <Select
          aria-label="Monitor"
          value={selectedMonitor ?? ""}
          options={monitorOptions(monitors, paused)}
          emptyLabel="Nenhum monitor"
          onChange={setSelectedMonitor}
        />
      </header>
      <PausedNotice where="na lista de monitores acima" />
      <div role="tablist" className="flex gap-2">
        <Button role="tab" aria-selected={c.mode === "clock"} variant={c.mode === "clock" ? "primary" : "default"} onClick={() => c.setMode("clock")}>
          Hora Atual
        </Button>
        <Button role="tab" aria-selected={c.mode === "timer"} variant={c.mode === "timer" ? "primary" : "default"} onClick={() => c.setMode("timer")}>
          Timer
        </Button>
      </div>
      {c.mode === "clock" ? (
        <>
          <WallClock />
          <div>
            {c.isProjectingClock ? (
              <Button variant="destructive" onClick={c.stopProjection}>
                Parar Projeção
              </Button>
            ) : (
              <Button variant="primary" onClick={c.startClockProjection}>
                Projetar
              </Button>
            )}
          </div>
        </>
      ) : (
        <>
          <div className="flex items-center gap-2">
            <TimerField label="Horas" field="hours" value={c.hours} running={c.isRunning} />
            <span className="text-3xl">:</span>
            <TimerField label="Minutos" field="minutes" value={c.minutes} running={c.isRunning} />
            <span className="text-3xl">:</span>
            <TimerField label="Segundos" field="seconds" value={c.seconds} running={c.isRunning} />
            {c.isFinished && <span className="clock-pulse ml-4 text-lg font-semibold">Timer finalizado!</span>}
          </div>
          <div className="flex gap-2">
            {!c.isRunning && !c.isFinished && (
              <Button variant="primary" disabled={c.hours === 0 && c.minutes === 0 && c.seconds === 0} onClick={c.start}>
                Projetar
              </Button>
            )}
            {c.isRunning && !c.isPaused && <Button onClick={c.pause}>Pausar</Button>}
            {c.isRunning && c.isPaused && <Button onClick={c.resume}>Retomar</Button>}
            {(c.isRunning || c.isFinished) && (
              <>
                <Button variant="destructive" onClick={c.stopProjection}>
                  Parar
                </Button>
                <Button onClick={c.reset}>Resetar</Button>
              </>
            )}
          </div>
        </>
      )}
    </section>
  );
}

function WallClock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(id);
  }, []);
  return (
    <div>
      <p className="font-mono text-6xl font-bold" data-testid="wall-clock">
        {formatClock(now)}
      </p>
      <p className="text-sm opacity-70">Horário do sistema</p>
    </div>
  );
}

function TimerField(props: { label: string; field: TimerFieldName; value: number; running: boolean }) {
  const c = useClockControls();
  return (
    <div className="flex flex-col items-center gap-1">
      <HoldButton label={`Aumentar ${props.label}`} disabled={props.running} action={() => c.increment(props.field)}>
        <ChevronUp size={18} />
      </HoldButton>
      <input
        type="number"
        min={0}
        aria-label={props.label}
        className="timer-field w-20 rounded border border-[hsl(var(--border))] bg-transparent text-center font-mono text-3xl"
        value={props.value}
        readOnly={props.running}
        disabled={props.running}
        onChange={(e) => {
          const n = Number.parseInt(e.target.value, 10);
          if (!Number.isNaN(n)) c.setField(props.field, n);
        }}
      />
      <HoldButton
        label={`Diminuir ${props.label}`}
        disabled={props.running || props.value === 0}
        action={() => c.decrement(props.field)}
      >
        <ChevronDown size={18} />
      </HoldButton>
      <span className="text-xs opacity-70">{props.label}</span>
    </div>
  );
}

/**
 * Press and hold repeats the action. A disabled button gets no pointer events,
 * so the release is heard on the window, and becoming disabled (the down button
 * at 0, every button once the timer runs) ends the repeat by itself.
 */
function HoldButton(props: { label: string; disabled: boolean; action: () => void; children: ReactNode }) {
  const cancel = useRef<(() => void) | null>(null);
  const stop = useCallback(() => {
    cancel.current?.();
    cancel.current = null;
  }, []);
  useEffect(() => stop, [stop]);
  useEffect(() => {
    if (props.disabled) stop();
  }, [props.disabled, stop]);
  const start = () => {
    stop();
    props.action();
    const repeat = startRepeat(props.action);
    const release = () => stop();
    for (const type of ["pointerup", "pointercancel", "blur"]) window.addEventListener(type, release);
    cancel.current = () => {
      repeat();
      for (const type of ["pointerup", "pointercancel", "blur"]) window.removeEventListener(type, release);
    };
  };
  return (
    <Button aria-label={props.label} disabled={props.disabled} onPointerDown={start} onPointerLeave={stop}>
      {props.children}
    </Button>
  );
}
