/// <reference types="vite/client" />

declare const __APP_VERSION__: string;
declare const __RELEASE_BASE_URL__: string;
declare const __GUIDE_SITE_URL__: string;

/** The address of a translation's gzipped JSON text (scripts/bible-data.mjs). */
declare module "bible-data:*" {
  const address: string;
  export default address;
}
