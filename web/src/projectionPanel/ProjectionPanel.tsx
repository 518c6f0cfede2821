// The right-hand side of the songs and Bible tabs: the monitor choice and the
// projection buttons, the selected item's slides, and a column with the mode
// switch, the previews, the counter and the song's page.
import { useCallback, useRef, type ReactNode } from "react";
import { ChevronLeft, ChevronRight, ExternalLink, Play, Snowflake, Square } from "lucide-react";
import { useBibleStore } from "../bible";
import { Button } from "../ui";
import { useSettingsStore } from "../settings";
import { useSongStore } from "../songs";
import { useUiStore } from "../frame";
import {
  counterOf,
  highlightInText,
  isBibleItem,
  missingVerseText,
  MonitorPicker,
  previewFrame,
  previewPlan,
  progressOf,
  slideCountText,
  type SlideItem,
  songDisplayName,
  songPageUrl,
  useMeasuredSize,
  useMonitors,
  useProjectionStore,
  withoutScheme,
} from "../projection";
import { useProjectionControls } from "./useProjectionControls";
import { addVerseToBiblePlaylist, openSongPage } from "./controller";
import { FrozenPreview } from "./FrozenPreview";
import { MainPreview } from "./MainPreview";
import { SlideCard } from "./SlideCard";

const IS_MAC = typeof navigator !== "undefined" && navigator.platform.toUpperCase().includes("MAC");

const MUTED = "text-[hsl(var(--muted-foreground))]";

type Monitors = ReturnType<typeof useMonitors>;
type Controls = ReturnType<typeof useProjectionControls>;

export function ProjectionPanel() {
  const monitors = useMonitors();
  const controls = useProjectionControls(monitors.selectedMonitor ?? "");
  const bibleTab = useUiStore((s) => s.activeTab) === "bible";
  const song = useSongStore((s) => s.selectedSong);
  const passage = useBibleStore((s) => s.selectedBibleSong);
  const item: SlideItem | null = bibleTab ? passage : song;

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="projection-panel">
      <PanelHeader monitors={monitors} controls={controls} hasItem={!!item} />
      {item ? (
        <div className="flex min-h-0 flex-1">
          <SlideList item={item} controls={controls} bibleTab={bibleTab} />
          <PreviewColumn item={item} controls={controls} monitors={monitors} bibleTab={bibleTab} />
        </div>
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-1 p-6 text-center">
          <p className="text-sm font-medium">Selecione um louvor do culto</p>
          <p className={`text-xs ${MUTED}`}>Adicione louvores pela lista à esquerda</p>
        </div>
      )}
    </section>
  );
}

function PanelHeader({ monitors, controls, hasItem }: { monitors: Monitors; controls: Controls; hasItem: boolean }) {
  const { isProjecting, isFrozen } = controls;
  return (
    <header className="flex flex-wrap items-center gap-3 border-b border-[hsl(var(--border))] px-4 py-3">
      <MonitorPicker monitors={monitors} testId="monitor-select" />
      <div className="ml-auto flex items-center gap-2">
        {(isProjecting || isFrozen) && (
          <Button
            className={
              isFrozen
                ? "border-[hsl(var(--info))] bg-[hsl(var(--info)/0.15)] text-[hsl(var(--info))]"
                : "hover:bg-[hsl(var(--muted-foreground)/0.1)]"
            }
            aria-label={isFrozen ? "Descongelar projeção" : "Congelar slide atual no telão"}
            aria-pressed={isFrozen}
            onClick={controls.toggleFreeze}
            data-testid="freeze"
          >
            <Snowflake size={16} className={isFrozen ? "animate-pulse" : ""} aria-hidden />
            {isFrozen ? "Congelado (F10)" : "Congelar (F10)"}
          </Button>
        )}
        {isProjecting ? (
          <Button variant="destructive" onClick={() => void controls.handleStopProjection()} data-testid="stop">
            <Square size={16} aria-hidden /> Parar (Esc)
          </Button>
        ) : (
          <Button
            variant="primary"
            disabled={!hasItem || isFrozen}
            aria-label={IS_MAC ? "Projetar (Comando+Enter)" : undefined}
            onClick={() => void controls.handleStartProjection()}
            data-testid="start"
          >
            <Play size={16} aria-hidden /> {IS_MAC ? "Projetar (⌘↵)" : "Projetar (F5)"}
          </Button>
        )}
      </div>
    </header>
  );
}

function SlideList({ item, controls, bibleTab }: { item: SlideItem; controls: Controls; bibleTab: boolean }) {
  const searchQuery = useSongStore((s) => s.searchQuery);
  const showSongNumber = useSettingsStore((s) => s.showSongNumber);
  const projectionMode = useSettingsStore((s) => s.projectionMode);
  const activeTab = useUiStore((s) => s.activeTab);
  const { slides, activeSlideIndex: index, isProjecting } = controls;

  // The cards are memoised: they get callbacks that never change.
  const select = useRef(controls.handleSelectSlide);
  select.current = controls.handleSelectSlide;
  const onSelect = useCallback((i: number) => select.current(i), []);
  const offersAdding = bibleTab && projectionMode === "default";
  const name = songDisplayName(item, showSongNumber);

  return (
    <div className="flex min-w-0 flex-1 flex-col">
      <div className="flex items-start gap-3 border-b border-[hsl(var(--border))] px-4 py-3">
        <div className="min-w-0 flex-1">
          <h2
            className="truncate text-base font-semibold"
            title={name}
            data-testid="item-name"
            dangerouslySetInnerHTML={{ __html: highlightInText(name, searchQuery) }}
          />
          <p className={`text-xs ${MUTED}`} data-testid="slide-count">
            {slideCountText(slides.length, isBibleItem(item))}
          </p>
        </div>
        {isProjecting && (
          <div className="flex shrink-0 items-center gap-1">
            <Button disabled={index <= 0} onClick={controls.goPrev}>
              <ChevronLeft size={16} aria-hidden /> Anterior
            </Button>
            <Button disabled={index >= slides.length - 1} onClick={controls.goNext}>
              Próximo <ChevronRight size={16} aria-hidden />
            </Button>
          </div>
        )}
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-3" role="list" data-testid="slide-list">
        {slides.map((html, i) => (
          <SlideCard
            key={i}
            index={i}
            isActive={i === index}
            isProjecting={isProjecting}
            slideHTML={html}
            searchQuery={searchQuery}
            activeTab={activeTab}
            navFocusIntentRef={controls.navFocusIntentRef}
            onSelect={onSelect}
            onAddToPlaylist={offersAdding ? addVerseToBiblePlaylist : undefined}
          />
        ))}
      </div>
    </div>
  );
}

function PreviewColumn({
  item,
  controls,
  monitors,
  bibleTab,
}: {
  item: SlideItem;
  controls: Controls;
  monitors: Monitors;
  bibleTab: boolean;
}) {
  const frozenContent = useProjectionStore((s) => s.frozenContent);
  const projectionMode = useSettingsStore((s) => s.projectionMode);
  const setProjectionMode = useSettingsStore((s) => s.setProjectionMode);
  const { slides, activeSlideIndex: index, isProjecting, isFrozen } = controls;
  const [boxRef, box] = useMeasuredSize();

  const plan = previewPlan({
    isProjecting,
    isFrozen,
    hasFrozenContent: frozenContent !== null,
    index,
    slideCount: slides.length,
  });
  const frame = previewFrame(box, monitors.monitorRatio, plan.secondary !== null);
  const geometry = {
    aspectRatio: monitors.monitorAspectRatio,
    frame,
    monitorWidth: monitors.monitorWidth,
    monitorHeight: monitors.monitorHeight,
  };
  const counter = counterOf(bibleTab, index, slides.length);
  const missing = missingVerseText(bibleTab, index, slides.length, slides[index]);
  const progress = progressOf(index, slides.length);
  const pageUrl = bibleTab ? null : songPageUrl(item.apiId);

  return (
    <aside
      className="flex w-[clamp(240px,40%,440px)] shrink-0 flex-col gap-3 border-l border-[hsl(var(--border))] p-3"
      data-testid="preview-column"
    >
      {!bibleTab && (
        <div role="group" className="grid grid-cols-2 gap-1 rounded-md bg-[hsl(var(--muted-foreground)/0.12)] p-1">
          <ModeButton pressed={projectionMode === "default"} disabled={isProjecting} onClick={() => setProjectionMode("default")}>
            PADRÃO
          </ModeButton>
          <ModeButton pressed={projectionMode === "subtitle"} disabled={isProjecting} onClick={() => setProjectionMode("subtitle")}>
            LEGENDA
          </ModeButton>
        </div>
      )}

      <h3
        className={`flex items-center gap-2 text-xs font-bold tracking-wider ${
          plan.frozen ? "text-[hsl(var(--info))]" : plan.heading === "AO VIVO" ? "text-[hsl(var(--destructive))]" : MUTED
        }`}
        data-testid="preview-heading"
      >
        {plan.heading === "AO VIVO" && (
          <span
            aria-hidden
            className={`h-2 w-2 rounded-full ${plan.frozen ? "bg-[hsl(var(--info))]" : "animate-pulse bg-[hsl(var(--destructive))]"}`}
          />
        )}
        {plan.heading}
        {plan.frozen && <span className="sr-only">(congelado)</span>}
      </h3>

      <div ref={boxRef} className="min-h-0 flex-1" data-testid="preview-box">
        <div className="flex flex-col items-center gap-2">
          {plan.primary.kind === "frozen" && frozenContent ? (
            <FrozenPreview frozenContent={frozenContent} {...geometry} testId="preview-primary" />
          ) : (
            <MainPreview
              selectedSong={item}
              activeSlideIndex={index}
              slides={slides}
              isProjecting={isProjecting}
              isFrozen={isFrozen}
              {...geometry}
              testId="preview-primary"
            />
          )}
          {plan.secondary && (
            <>
              <p className={`h-5 self-start text-xs font-semibold leading-5 ${MUTED}`} data-testid="preview-secondary-label">
                {plan.secondary.label}
              </p>
              <MainPreview
                selectedSong={item}
                activeSlideIndex={plan.secondary.index}
                slides={slides}
                isProjecting={false}
                isFrozen={false}
                {...geometry}
                secondary
                testId="preview-secondary"
              />
            </>
          )}
        </div>
      </div>

      {counter && (
        <div className="flex items-center justify-between text-xs" data-testid="slide-counter">
          <span className="font-medium">{counter.text}</span>
          <span className={MUTED}>{counter.percent}</span>
        </div>
      )}
      {missing && (
        <p className="text-xs text-[hsl(var(--warning))]" data-testid="missing-verse">
          {missing}
        </p>
      )}
      {progress !== null && (
        <div className="h-1 overflow-hidden rounded-full bg-[hsl(var(--border))]" data-testid="slide-progress">
          <div
            className={`h-full rounded-full bg-gradient-to-r ${
              isProjecting
                ? "from-[hsl(var(--success))] to-[hsl(var(--chart-3))]"
                : "from-[hsl(var(--muted-foreground))] to-[hsl(var(--border))]"
            }`}
            style={{ width: `${progress * 100}%` }}
          />
        </div>
      )}

      {pageUrl && (
        <button
          type="button"
          className="flex flex-col items-start gap-0.5 rounded-md border border-[hsl(var(--border))] px-3 py-2 text-left hover:bg-[hsl(var(--muted-foreground)/0.08)]"
          onClick={() => openSongPage(item.apiId)}
          data-testid="song-page-link"
        >
          <span className="flex items-center gap-1.5 text-sm font-medium">
            <ExternalLink size={14} aria-hidden /> Acessar no Orvalen
          </span>
          <span className={`max-w-full truncate text-xs ${MUTED}`}>{withoutScheme(pageUrl)}</span>
        </button>
      )}
    </aside>
  );
}

function ModeButton({
  pressed,
  disabled,
  onClick,
  children,
}: {
  pressed: boolean;
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
      className={`rounded px-2 py-1 text-xs font-bold tracking-wider transition-colors disabled:cursor-not-allowed disabled:opacity-60 ${
        pressed ? "bg-[hsl(var(--background))] text-[hsl(var(--foreground))] shadow-sm" : MUTED
      }`}
    >
      {children}
    </button>
  );
}
