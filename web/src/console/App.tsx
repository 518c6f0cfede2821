// The console route. Until the console screens land it is a small frame: the
// monitor choice, the selected item's slides and the projection controls.
import { useEffect, useState } from "react";
import { ChevronLeft, ChevronRight, Monitor, Pause, Play, Square } from "lucide-react";
import { useBibleStore } from "../bible";
import { useTelemetry } from "../diagnostics";
import { useUiStore } from "../frame";
import { useMonitors, useProjectionControls } from "../projection";
import { keepSlideMarkup } from "../slides";
import { useSongStore } from "../songs";
import { Button, Select } from "../ui";
import { APP_VERSION } from "../version";
import { useAppInitStore } from "./appInitStore";
import { boot } from "./boot";

export function App() {
  useTelemetry();
  const isInitialized = useAppInitStore((s) => s.isInitialized);
  const [bootError, setBootError] = useState<unknown>(null);
  useEffect(() => {
    if (useAppInitStore.getState().isInitialized) return;
    boot().catch(setBootError);
  }, []);
  if (bootError) throw bootError;
  if (!isInitialized) return <p className="p-6 text-sm opacity-70">Carregando...</p>;
  return <ConsoleFrame />;
}

function ConsoleFrame() {
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const monitor = selectedMonitor ?? "";
  const controls = useProjectionControls(monitor);
  const activeTab = useUiStore((s) => s.activeTab);
  const song = useSongStore((s) => s.selectedSong);
  const passage = useBibleStore((s) => s.selectedPassage);
  const item = activeTab === "bible" ? passage : song;

  return (
    <div className="flex h-screen flex-col gap-4 p-6">
      <header className="flex items-center gap-3">
        <img src="/orvalen-logo.svg" alt="" className="h-8 w-8" />
        <h1 className="text-lg font-semibold">Orvalen</h1>
        <span className="ml-auto text-xs opacity-60">v{APP_VERSION}</span>
      </header>

      <label className="flex items-center gap-2 text-sm">
        <Monitor size={16} aria-hidden />
        <span>Monitor de projeção</span>
        <Select
          value={monitor}
          options={monitors.map((m) => ({ value: m.name, label: m.label }))}
          onChange={setSelectedMonitor}
          emptyLabel="Nenhum monitor"
          data-testid="monitor-select"
        />
      </label>

      <section className="flex items-center gap-2">
        {controls.isProjecting ? (
          <Button onClick={() => void controls.handleStopProjection()} data-testid="stop">
            <Square size={16} aria-hidden /> Parar projeção
          </Button>
        ) : (
          <Button disabled={!item} onClick={() => void controls.handleStartProjection()} data-testid="start">
            <Play size={16} aria-hidden /> Projetar
          </Button>
        )}
        <Button onClick={controls.toggleFreeze} aria-pressed={controls.isFrozen}>
          <Pause size={16} aria-hidden /> {controls.isFrozen ? "Descongelar" : "Congelar"}
        </Button>
        <Button onClick={controls.goPrev} aria-label="Slide anterior">
          <ChevronLeft size={16} aria-hidden />
        </Button>
        <Button onClick={controls.goNext} aria-label="Próximo slide">
          <ChevronRight size={16} aria-hidden />
        </Button>
      </section>

      <h2 className="text-sm font-semibold">{item ? item.title : "Nenhum item selecionado"}</h2>
      <ol className="flex flex-col gap-2 overflow-auto">
        {controls.slides.map((html, i) => (
          <li key={i}>
            <button
              className={`w-full rounded border px-3 py-2 text-left text-sm ${
                i === controls.activeSlideIndex ? "border-[hsl(var(--primary))]" : "border-[hsl(var(--border))]"
              }`}
              onClick={() => controls.handleSelectSlide(i)}
              dangerouslySetInnerHTML={{ __html: keepSlideMarkup(html) }}
            />
          </li>
        ))}
      </ol>
    </div>
  );
}
