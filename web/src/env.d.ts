/// <reference types="vite/client" />

declare const __APP_VERSION__: string;

declare module "bible-data:*" {
  const books: { abbrev: string; chapters: string[][]; name: string }[];
  export default books;
}
