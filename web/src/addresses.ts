/** The maker's addresses the pages link to, from the file the native build reads as well. */
import { testHookAddresses } from "./bridge";

// The program's test build points these at the fakes of the test that started it.
const fromTestBuild = testHookAddresses();

/** The release server's base address, ending with "/"; the update commands accept only addresses under it. */
export const RELEASE_BASE_URL: string = fromTestBuild.releaseBaseUrl ?? __RELEASE_BASE_URL__;

/** The maker's web site (origin, no trailing slash). */
export const SITE_URL: string = fromTestBuild.siteUrl ?? __GUIDE_SITE_URL__;
