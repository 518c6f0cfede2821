/** The maker's addresses the pages link to, from the file the native build reads as well. */

/** The release server's base address, ending with "/"; the update commands accept only addresses under it. */
export const RELEASE_BASE_URL: string = __RELEASE_BASE_URL__;

/** The maker's web site (origin, no trailing slash). */
export const SITE_URL: string = __GUIDE_SITE_URL__;
