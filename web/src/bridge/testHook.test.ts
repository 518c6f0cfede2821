import { afterEach, describe, expect, it } from "vitest";
import { testHookAddresses } from "./testHook";

const w = window as unknown as { __ORVALEN_TEST_HOOK__?: unknown };

describe("testHookAddresses", () => {
  afterEach(() => {
    delete w.__ORVALEN_TEST_HOOK__;
  });

  it.each([
    { name: "the release program sets no hook", hook: undefined, want: {} },
    { name: "a bare flag carries no addresses", hook: true, want: {} },
    {
      name: "the test build's addresses",
      hook: { releaseBaseUrl: "http://127.0.0.1:9/projecao/", siteUrl: "http://127.0.0.1:9" },
      want: { releaseBaseUrl: "http://127.0.0.1:9/projecao/", siteUrl: "http://127.0.0.1:9" },
    },
    { name: "a value that is not text is ignored", hook: { releaseBaseUrl: 7, siteUrl: "http://127.0.0.1:9" }, want: { siteUrl: "http://127.0.0.1:9" } },
  ])("$name", ({ hook, want }) => {
    if (hook !== undefined) w.__ORVALEN_TEST_HOOK__ = hook;
    expect(testHookAddresses()).toEqual(want);
  });
});
