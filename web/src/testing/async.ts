/** A promise and the function that resolves it, for holding an answer of the fake bridge. */
export function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

/** Lets the timers of zero delay and the promises they settle run, twenty rounds deep. */
export const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};
