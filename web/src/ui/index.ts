// Widgets shared by the console's screens (and, for the dialog pieces, the phone
// page): they import nothing that talks to the native side.
export { Button } from "./Button";
export type { ButtonProps, ButtonVariant } from "./Button";
export { Select } from "./Select";
export { Switch } from "./Switch";
export type { SwitchProps } from "./Switch";
export type { SelectOption, SelectProps } from "./Select";
export { DialogFrame } from "./DialogFrame";
export type { DialogFrameProps } from "./DialogFrame";
export { StatusToast, Toast } from "./Toast";
export type { ToastProps, ToastVariant } from "./Toast";
// The focus trap lives with the renderer, in the chunk the phone page loads too.
export { useFocusTrap } from "../slides";
export type { FocusTrapOptions } from "../slides";
export { TOOLTIP_DELAY_MS, TruncatedLabel } from "./TruncatedLabel";
export { useClickOrDoubleClick, DOUBLE_CLICK_MS } from "./useClickOrDoubleClick";
export { reduceImage } from "./reducedImage";
