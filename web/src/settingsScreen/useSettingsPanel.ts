// The settings screen's bindings: its local state, the font options of each
// field, the clock background's object URL and the window's width class.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useFileObjectUrl } from "../bridge";
import { followSettingsChange, useMonitors } from "../projection";
import { useSettingsStore } from "../settings";
import { FontOptionsCache, type FontOption } from "./fontOptions";
import { DEFAULT_LOGICAL_WIDTH, type AreaTarget, type MonitorShape, type PreviewTab, type SectionId } from "./model";
import { useSystemFonts } from "./useSystemFonts";

/** Windows at least this wide show the live preview and the sidebar's texts. */
export const WIDE_QUERY = "(min-width: 64rem)";

export function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => typeof matchMedia === "function" && matchMedia(WIDE_QUERY).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia(WIDE_QUERY);
    const update = () => setWide(query.matches);
    update();
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
  return wide;
}

/** The options of the font fields; each current value's list is built once per system font list. */
export function useFontOptions(): (current: string) => FontOption[] {
  const { fonts, loaded } = useSystemFonts();
  const cache = useMemo(() => new FontOptionsCache(), []);
  return useCallback((current: string) => cache.get(fonts, loaded, current), [cache, fonts, loaded]);
}

/**
 * The clock background shown from its bytes through an object URL; the
 * previous URL is released whenever the path changes, and no image is shown
 * while there is none or it cannot be read.
 */
export function useClockBackgroundUrl(path: string): string | null {
  const shown = useFileObjectUrl(path, (error) => console.error("Erro ao carregar imagem de fundo do relógio:", error));
  return shown && "url" in shown ? shown.url : null;
}

/** The selected monitor's shape, with 16:9 and 1920 logical pixels when it is unknown. */
export function useMonitorShape(): MonitorShape {
  const { monitorRatio, monitorAspectRatio, monitorWidth } = useMonitors();
  return { ratio: monitorRatio, aspect: monitorAspectRatio, logicalWidth: monitorWidth || DEFAULT_LOGICAL_WIDTH };
}

/** The screen's local state; it starts afresh each time the tab opens. */
export function useSettingsPanel() {
  // The projection panel, which carries setting changes onto the screen, is
  // not mounted while this tab is open.
  useEffect(() => useSettingsStore.subscribe(followSettingsChange), []);
  const [section, setSection] = useState<SectionId>("visual");
  const [previewTab, setPreviewTab] = useState<PreviewTab>("title");
  const [editingArea, setEditingArea] = useState<AreaTarget | null>(null);
  return { section, setSection, previewTab, setPreviewTab, editingArea, setEditingArea };
}

