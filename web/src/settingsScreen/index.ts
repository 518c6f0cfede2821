// The console's settings tab and the area editor and pickers it edits with.
export { SettingsPanel } from "./SettingsPanel";
export type { SettingsPanelProps } from "./SettingsPanel";
export { AreaSelector } from "./AreaSelector";
export type { AreaSelectorProps } from "./AreaSelector";
export { AreaPreview } from "./AreaPreview";
export type { AreaPreviewProps } from "./AreaPreview";
export { ColorPicker, PRESET_COLORS } from "./ColorPicker";
export type { ColorPickerProps } from "./ColorPicker";
export { FontPicker } from "./FontPicker";
export type { FontPickerProps } from "./FontPicker";
export { buildFontOptions } from "./fontOptions";
export type { FontOption } from "./fontOptions";
export { useSystemFonts } from "./useSystemFonts";
export type { SystemFonts } from "./useSystemFonts";
export { loadSystemFonts, resetSystemFonts } from "./controller";
