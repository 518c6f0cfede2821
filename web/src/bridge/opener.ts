import { invoke } from "./invoke";

/** Opens an address in the desktop's default browser. */
export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}
