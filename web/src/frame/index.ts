// What the operator has chosen in the console's frame: the open tab and the
// projection monitor. Every feature may read it, so it imports no feature but
// the reporting helpers; the frame's components live in console/.
export { useUiStore } from "./uiStore";
export type { Tab, UiState } from "./uiStore";
