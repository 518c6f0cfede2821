import { useSettingsStore } from "../settings";
import { activeAreas, type ActiveAreas } from "../projection";

/** The areas the settings give a slide: Bible areas, or the song's title and content (or lyrics) areas. */
export function useActiveAreas(isBible: boolean, hasTitle: boolean): ActiveAreas {
  const titleArea = useSettingsStore((s) => s.titleArea);
  const contentArea = useSettingsStore((s) => s.contentArea);
  const lyricsArea = useSettingsStore((s) => s.lyricsArea);
  const bibleTitleArea = useSettingsStore((s) => s.bibleTitleArea);
  const bibleContentArea = useSettingsStore((s) => s.bibleContentArea);
  return activeAreas({ titleArea, contentArea, lyricsArea, bibleTitleArea, bibleContentArea }, isBible, hasTitle);
}
