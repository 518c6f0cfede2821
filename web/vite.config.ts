import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { bibleDataPlugin } from "./scripts/bible-data.mjs";

// One source for the version: the same file the native build reads.
const version = readFileSync(resolve(__dirname, "../config/version.txt"), "utf8").trim();

// The maker's addresses come from the same file the native build reads.
const buildSettings = readFileSync(resolve(__dirname, "../config/settings.cmake"), "utf8");
function buildSetting(name: string): string {
  const match = new RegExp(`^set\\(${name} "([^"]*)"`, "m").exec(buildSettings);
  if (!match) throw new Error(`config/settings.cmake: ${name} not found`);
  return match[1];
}

// The renderer, the settings defaults and React itself are shared by the console
// and the phone page; keeping them in one named chunk lets both pages load it
// once and lets the phone server allow it by name.
const SHARED = [/\/src\/slides\//, /\/node_modules\/(react|react-dom|scheduler)\//];

export default defineConfig(({ mode }) => ({
  base: "/",
  // Tests always get the fixture translations, so they read the same texts everywhere;
  // the page benchmarks build the browser-test page with the shipped texts instead.
  plugins: [
    react(),
    tailwindcss(),
    bibleDataPlugin(resolve(__dirname, ".."), (mode === "browsertest" || mode === "test") && process.env.ORVALEN_SHIPPED_BIBLE !== "1"),
  ],
  define: {
    __APP_VERSION__: JSON.stringify(version),
    __RELEASE_BASE_URL__: JSON.stringify(buildSetting("ORVALEN_RELEASE_BASE_URL")),
    __GUIDE_SITE_URL__: JSON.stringify(buildSetting("ORVALEN_GUIDE_SITE_URL")),
  },
  build: {
    manifest: "manifest.json",
    // WebKit and current browsers preload modules themselves.
    modulePreload: { polyfill: false },
    target: "es2022",
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      input: {
        main: resolve(__dirname, "index.html"),
        remote: resolve(__dirname, "remote.html"),
      },
      output: {
        manualChunks(id) {
          const path = id.replace(/\\/g, "/");
          return SHARED.some((re) => re.test(path)) ? "SlideCanvas" : undefined;
        },
      },
    },
    // The browser tests need readable stacks; the shipped pages do not.
    sourcemap: mode === "browsertest",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
}));
