import { useShallow } from "zustand/react/shallow";
import { useSettingsStore } from "../settings";
import { pickSlideSettings, type SlideSettings } from "./slideModel";

/** The settings that shape a slide; a new object only when one of them changes. */
export function useSlideSettings(): SlideSettings {
  return useSettingsStore(useShallow(pickSlideSettings));
}
