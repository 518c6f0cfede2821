import { invoke } from "./invoke";
import { errorMessageOf } from "./errors";
import { currentTransport } from "./transport";

export interface WindowOptions {
  label: string;
  url: string;
  title: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  visible: boolean;
  decorations: boolean;
  resizable: boolean;
  alwaysOnTop: boolean;
  focus: boolean;
  fullscreen: boolean;
  skipTaskbar: boolean;
  center: boolean;
}

export type CreateResult = { created: true } | { created: false; error: string };

/** The label of the window this page runs in ("" when unknown). */
export function currentWindowLabel(): string {
  return currentTransport().windowLabel();
}

export function listWindows(): Promise<string[]> {
  return invoke<string[]>("plugin:window|get_all_windows");
}

export async function windowExists(label: string): Promise<boolean> {
  return (await listWindows()).includes(label);
}

/** Builds a window; never throws: the shell's refusal comes back as `error`. */
export async function createWindow(options: WindowOptions): Promise<CreateResult> {
  try {
    await invoke("plugin:webview|create_webview_window", { options });
    return { created: true };
  } catch (error) {
    return { created: false, error: errorMessageOf(error) };
  }
}

/** The window's outer top-left corner in physical pixels. */
export function outerPosition(label: string): Promise<{ x: number; y: number }> {
  return invoke("plugin:window|outer_position", { label });
}

export function innerSize(label: string): Promise<{ width: number; height: number }> {
  return invoke("plugin:window|inner_size", { label });
}

export function isVisible(label: string): Promise<boolean> {
  return invoke<boolean>("plugin:window|is_visible", { label });
}

const simple = (name: string) => (label: string) => invoke<void>(`plugin:window|${name}`, { label });

export const showWindow = simple("show");
export const hideWindow = simple("hide");
export const closeWindow = simple("close");
export const destroyWindow = simple("destroy");
export const focusWindow = simple("set_focus");
export const centerWindow = simple("center");

export function setFullscreen(label: string, value: boolean): Promise<void> {
  return invoke("plugin:window|set_fullscreen", { label, value });
}

export function setAlwaysOnTop(label: string, value: boolean): Promise<void> {
  return invoke("plugin:window|set_always_on_top", { label, value });
}

export function setWindowSize(label: string, width: number, height: number): Promise<void> {
  return invoke("plugin:window|set_size", { label, width, height });
}

export function setWindowPosition(label: string, x: number, y: number): Promise<void> {
  return invoke("plugin:window|set_position", { label, x, y });
}
