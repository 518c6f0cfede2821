import { useEffect, useMemo, useRef } from "react";
import { commands, useBridgeEvent } from "../bridge";
import { useBibleStore } from "../bible";
import { useSongStore } from "../songs";
import { useUiStore, type Tab } from "../frame";
import {
  buildSlidePayload,
  buildSlides,
  clearSentKey,
  nextSlide,
  prevSlide,
  projectionClosed,
  resetProjectionMonitor,
  selectSlide,
  sendSlide,
  sendSlideIfChanged,
  startProjection,
  stopProjection,
  tabGroup,
  toggleFreezeForTab,
  useProjectionStore,
  useSlideSettings,
} from "../projection";

function useSelection(tab: Tab | null) {
  const song = useSongStore((s) => s.selectedSong);
  const songIndex = useSongStore((s) => s.activeSlideIndex);
  const passage = useBibleStore((s) => s.selectedBibleSong);
  const passageIndex = useBibleStore((s) => s.activeBibleSlideIndex);
  return tabGroup(tab) === "bible" ? { item: passage, index: passageIndex } : { item: song, index: songIndex };
}

const isTextField = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.tagName === "INPUT" || target.tagName === "TEXTAREA");

export function useProjectionControls(monitor: string) {
  const activeTab = useUiStore((s) => s.activeTab);
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const isFrozen = useProjectionStore((s) => s.isFrozen);
  const projectingTab = useProjectionStore((s) => s.projectingTab);
  const setIsFrozen = useProjectionStore((s) => s.setIsFrozen);
  const setIsProjecting = useProjectionStore((s) => s.setIsProjecting);
  const slideSettings = useSlideSettings();
  const navFocusIntentRef = useRef(false);

  const active = useSelection(activeTab);
  const projected = useSelection(isProjecting ? projectingTab : activeTab);
  const slides = useMemo(
    () => buildSlides(active.item, slideSettings.projectionMode),
    [active.item, slideSettings.projectionMode],
  );
  const projectedSlides = useMemo(
    () => buildSlides(projected.item, slideSettings.projectionMode),
    [projected.item, slideSettings.projectionMode],
  );

  const handlers = useRef({ activeTab, monitor, isProjecting, hasItem: !!active.item, slides });
  handlers.current = { activeTab, monitor, isProjecting, hasItem: !!active.item, slides };

  const goPrev = () => {
    if (active.index > 0) navFocusIntentRef.current = true;
    prevSlide(activeTab, monitor);
  };
  const goNext = () => {
    if (active.index < slides.length - 1) navFocusIntentRef.current = true;
    nextSlide(activeTab, monitor);
  };

  // Keys of the console window, and those the projection window forwards.
  const handleKey = (key: string, target: EventTarget | null, prevent: () => void) => {
    const h = handlers.current;
    if (key === "F5") {
      prevent();
      if (h.isProjecting) void stopProjection();
      else if (h.hasItem) void startProjection(h.activeTab, h.monitor);
      return;
    }
    if (isTextField(target)) return;
    if (key === "F10") {
      prevent();
      toggleFreezeForTab(h.activeTab);
    } else if (key === "Escape") {
      if (h.isProjecting) void stopProjection();
    } else if (h.hasItem && h.isProjecting) {
      if (key === "ArrowRight" || key === "ArrowDown") {
        prevent();
        nextSlide(h.activeTab, h.monitor);
      } else if (key === "ArrowLeft" || key === "ArrowUp") {
        prevent();
        prevSlide(h.activeTab, h.monitor);
      }
    }
  };
  const keyHandler = useRef(handleKey);
  keyHandler.current = handleKey;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keyHandler.current(e.key, e.target, () => e.preventDefault());
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  useBridgeEvent("projection-key-press", (p) => handleKey(p.key, null, () => {}));
  useBridgeEvent("projection-closed", projectionClosed);

  // A different monitor: the native side drops the old window; the slide follows.
  // While frozen nothing is sent, so the reset waits for the freeze to end:
  // otherwise the native side would still hold the old monitor and destroy the
  // window the next send creates on the new one.
  const latest = useRef({ projected, projectedSlides, monitor });
  latest.current = { projected, projectedSlides, monitor };
  const monitorResetPending = useRef(false);
  const resetAndResend = () => {
    // The native side is about to destroy the window: a wait for its page's
    // ready (a prewarm still loading) ends now instead of at its time-out.
    resetProjectionMonitor();
    commands.reset_projection_window().then(
      () => {
        if (!useProjectionStore.getState().isProjecting) return;
        const { projected: sel, projectedSlides: list, monitor: m } = latest.current;
        if (!sel.item) return;
        clearSentKey();
        const payload = buildSlidePayload(sel.item, list, sel.index);
        if (payload) void sendSlide(m, payload);
      },
      (error) => console.error("[projection] Erro ao reiniciar janela de projeção:", error),
    );
  };
  // Only a move away from a monitor that was chosen and listed is a change: the
  // first choice (from nothing, before the monitor list answered) must not
  // destroy the window that the start-up is preparing, and a monitor that has
  // left the list was already dealt with by useMonitors.
  const previousMonitor = useRef(monitor);
  useEffect(() => {
    const previous = previousMonitor.current;
    previousMonitor.current = monitor;
    if (previous === monitor || previous === "") return;
    const listed = useUiStore.getState().availableMonitors;
    if (listed.length > 0 && !listed.some((m) => m.name === previous)) return;
    if (useProjectionStore.getState().isFrozen) {
      monitorResetPending.current = true;
      return;
    }
    monitorResetPending.current = false;
    resetAndResend();
    // Only the monitor drives this; the rest is read as it is now.
  }, [monitor]);

  // Live follow: the projected slide and every setting that shapes it.
  useEffect(() => {
    if (isFrozen) return;
    if (monitorResetPending.current) {
      monitorResetPending.current = false;
      resetAndResend();
      return;
    }
    if (!isProjecting || !projected.item) return;
    const payload = buildSlidePayload(projected.item, projectedSlides, projected.index, slideSettings);
    if (payload) sendSlideIfChanged(monitor, payload);
  }, [projected.item, projectedSlides, projected.index, slideSettings, isFrozen, isProjecting, monitor]);

  // After a freeze ends, what was chosen meanwhile goes on screen.
  const wasFrozen = useRef(isFrozen);
  useEffect(() => {
    if (wasFrozen.current && !isFrozen && isProjecting && projectingTab !== activeTab) {
      useProjectionStore.getState().setProjectingTab(activeTab);
    }
    wasFrozen.current = isFrozen;
  }, [isFrozen, isProjecting, projectingTab, activeTab]);

  return {
    isProjecting,
    isFrozen,
    setIsFrozen,
    setIsProjecting,
    slides,
    activeSlideIndex: active.index,
    handleSelectSlide: (i: number) => selectSlide(activeTab, monitor, i),
    handleStartProjection: () => startProjection(activeTab, monitor),
    handleStopProjection: () => stopProjection(),
    toggleFreeze: () => toggleFreezeForTab(activeTab),
    goPrev,
    goNext,
    navFocusIntentRef,
  };
}
