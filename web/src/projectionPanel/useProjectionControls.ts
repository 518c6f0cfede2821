import { useEffect, useMemo, useRef } from "react";
import { useBridgeEvent } from "../bridge";
import { useBibleStore } from "../bible";
import { useSongStore } from "../songs";
import { useUiStore, type Tab } from "../frame";
import {
  buildSlidePayload,
  buildSlides,
  nextSlide,
  prevSlide,
  projectionClosed,
  selectSlide,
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
  // Escape on the projection window is the console-wide stop's (installProjectionEscape), on every tab.
  useBridgeEvent("projection-key-press", (p) => {
    if (p.key !== "Escape") handleKey(p.key, null, () => {});
  });
  useBridgeEvent("projection-closed", projectionClosed);

  // A change of monitor is followed by the projection's core (installMonitorFollow).

  // Live follow: the projected slide and every setting that shapes it.
  useEffect(() => {
    if (isFrozen || !isProjecting || !projected.item) return;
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
