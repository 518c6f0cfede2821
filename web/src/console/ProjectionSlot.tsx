// The place of the projection panel in the songs and Bible tabs. The operator
// previews replace this stand-in: it keeps the monitor choice, the projection
// controls and the slide list usable until they land.
import { ChevronLeft, ChevronRight, Monitor, Pause, Play, Square } from "lucide-react";
import { useMonitors } from "../projection";
import { useProjectionControls } from "../projection";
import { keepSlideMarkup } from "../slides";
import { useBibleStore } from "../bible";
import { useSongStore } from "../songs";
import { useUiStore } from "../frame";
import { Button } from "../ui";

export function ProjectionSlot() {
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const monitor = selectedMonitor ?? "";
  const controls = useProjectionControls(monitor);
  const activeTab = useUiStore((s) => s.activeTab);
  const song = useSongStore((s) => s.selectedSong);
  const passage = useBibleStore((s) => s.selectedPassage);
  const item = activeTab === "bible" ? passage : song;

  return (
    <section className="flex min-h-0 flex-1 flex-col gap-4 p-6" data-slot="projection-panel">
      <label className="flex items-center gap-2 text-sm">
        <Monitor size={16} aria-hidden />
        <span>Monitor de projeção</span>
        <select
          className="rounded-md border border-input bg-background px-2 py-1"
          value={monitor}
          onChange={(e) => setSelectedMonitor(e.target.value)}
          data-testid="monitor-select"
        >
          {monitors.length === 0 && <option value="">Nenhum monitor</option>}
          {monitors.map((m) => (
            <option key={m.name} value={m.name}>
              {m.label}
            </option>
          ))}
        </select>
      </label>

      <div className="flex items-center gap-2">
        {controls.isProjecting ? (
          <Button onClick={() => void controls.handleStopProjection()} data-testid="stop">
            <Square size={16} aria-hidden /> Parar (Esc)
          </Button>
        ) : (
          <Button variant="primary" disabled={!item} onClick={() => void controls.handleStartProjection()} data-testid="start">
            <Play size={16} aria-hidden /> Projetar (F5)
          </Button>
        )}
        <Button onClick={controls.toggleFreeze} aria-pressed={controls.isFrozen}>
          <Pause size={16} aria-hidden /> Congelar (F10)
        </Button>
        <Button onClick={controls.goPrev} aria-label="Slide anterior">
          <ChevronLeft size={16} aria-hidden />
        </Button>
        <Button onClick={controls.goNext} aria-label="Próximo slide">
          <ChevronRight size={16} aria-hidden />
        </Button>
      </div>

      <h2 className="text-sm font-semibold">{item ? item.title : ""}</h2>
      <ol className="flex min-h-0 flex-col gap-2 overflow-auto">
        {controls.slides.map((html, i) => (
          <li key={i}>
            <button
              className={`w-full rounded-md border px-3 py-2 text-left text-sm ${
                i === controls.activeSlideIndex ? "border-primary bg-primary/10" : "border-border"
              }`}
              onClick={() => controls.handleSelectSlide(i)}
              dangerouslySetInnerHTML={{ __html: keepSlideMarkup(html) }}
            />
          </li>
        ))}
      </ol>
    </section>
  );
}
