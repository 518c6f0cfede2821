import { CommandError, errorMessageOf } from "./errors";
import { currentTransport } from "./transport";

/** Calls a native command; a failure rejects with a CommandError holding the native text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await currentTransport().call(cmd, args)) as T;
  } catch (error) {
    if (error instanceof CommandError) throw error;
    throw new CommandError(cmd, errorMessageOf(error));
  }
}
