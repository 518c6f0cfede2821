// The console's projection panel (the songs' and the Bible's tabs compose it):
// the slide cards, the previews, the start, stop, freeze and step buttons and
// their keys, and the live follow that keeps the projected slide in step.
export { ProjectionPanel } from "./ProjectionPanel";
export { useProjectionControls } from "./useProjectionControls";
