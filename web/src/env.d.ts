/// <reference types="vite/client" />

declare const __APP_VERSION__: string;
declare const __RELEASE_BASE_URL__: string;
declare const __GUIDE_SITE_URL__: string;

declare module "bible-data:*" {
  const books: { abbrev: string; chapters: string[][]; name: string }[];
  export default books;
}
