/** A failure reported by the native side; `message` is its text, verbatim. */
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = "CommandError";
    this.command = command;
  }
}

/** The text of any thrown value, as the console shows and reports it. */
export function errorMessageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    const text = JSON.stringify(error);
    if (text !== undefined) return text;
  } catch {
    // fall through to the string form
  }
  return String(error);
}

// Words in the native error texts that the console tells failures apart by.
// They are part of the commands' interface; compare without regard to case.
export type ErrorKind =
  | "duplicate"
  | "sync_decode"
  | "sync_server"
  | "sync_client"
  | "sync_connect"
  | "appimage"
  | "other";

const KINDS: Array<[ErrorKind, string[]]> = [
  ["duplicate", ["já existe", "duplicate"]],
  ["sync_decode", ["deserializar", "decoding response body"]],
  ["sync_server", ["api retornou status 5"]],
  ["sync_client", ["api retornou status 4"]],
  ["sync_connect", ["erro ao conectar", "error sending request"]],
  ["appimage", ["appimage"]],
];

export function errorKind(error: unknown): ErrorKind {
  const text = errorMessageOf(error).toLowerCase();
  for (const [kind, words] of KINDS) {
    if (words.some((w) => text.includes(w))) return kind;
  }
  return "other";
}
