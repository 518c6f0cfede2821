// The program's end-to-end test hook. The native test build sets
// window.__ORVALEN_TEST_HOOK__ before the page loads; the release program never
// does, so nothing is installed there.
interface TestHookWindow {
  __ORVALEN_TEST_HOOK__?: unknown;
  __orvalenTest?: unknown;
}

/** Puts the page's test API on window.__orvalenTest when the native test build asks for it. */
export function installTestApi(build: () => object): void {
  const w = window as unknown as TestHookWindow;
  if (!w.__ORVALEN_TEST_HOOK__) return;
  w.__orvalenTest = build();
}
