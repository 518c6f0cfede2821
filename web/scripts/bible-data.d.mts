import type { Plugin } from "vite";

export const BIBLE_FILES: string[];
export function fixtureTranslation(file: string): { abbrev: string; chapters: string[][]; name: string }[];
export function bibleDataDir(repoRoot: string): string | null;
export function bibleDataPlugin(repoRoot: string, useFixture: boolean): Plugin;
export function bibleChunkName(id: string): string | undefined;
