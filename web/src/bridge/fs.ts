import { CommandError, errorMessageOf } from "./errors";
import { currentTransport } from "./transport";
import { invoke } from "./invoke";

/** The bytes of a file of the data directory. */
export async function readFile(path: string): Promise<Uint8Array> {
  try {
    return await currentTransport().readBytes(path);
  } catch (error) {
    throw error instanceof CommandError ? error : new CommandError("plugin:fs|read_file", errorMessageOf(error));
  }
}

/** The address through which the page loads a file of the data directory. */
export function convertFileSrc(path: string): string {
  const parts = path.replace(/^\/+/, "").split("/").map(encodeURIComponent);
  return `orvalen-file://localhost/${parts.join("/")}`;
}

export type DialogFilter = { name: string; extensions: string[] };

/** The native file-open dialog: null when cancelled, a path, or several. */
export function openFileDialog(options: {
  multiple: boolean;
  directory: boolean;
  title?: string;
  filters?: DialogFilter[];
}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", options);
}
