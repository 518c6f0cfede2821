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

/** The maker's addresses as the native test build hands them over (its fakes); none in the release program. */
interface TestHookAddresses {
  releaseBaseUrl?: string;
  siteUrl?: string;
}

export function testHookAddresses(): TestHookAddresses {
  const hook = typeof window === "undefined" ? undefined : (window as unknown as TestHookWindow).__ORVALEN_TEST_HOOK__;
  if (typeof hook !== "object" || hook === null) return {};
  const { releaseBaseUrl, siteUrl } = hook as Record<string, unknown>;
  return {
    ...(typeof releaseBaseUrl === "string" ? { releaseBaseUrl } : {}),
    ...(typeof siteUrl === "string" ? { siteUrl } : {}),
  };
}
