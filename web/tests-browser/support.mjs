// Shared pieces of the browser tests: a static server for the test build on
// 127.0.0.1, Debian's Chromium through playwright-core, and payload helpers.
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = join(here, "..", "test-dist");
export const ARTIFACTS = join(here, "..", "test-artifacts");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".map": "application/json",
};

/** Serves the test build (or another build in `dist`); unknown paths get index.html, as the program's own scheme does. */
export async function startServer(dist = DIST) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    let file = normalize(join(dist, path));
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser(viewport = { width: 1920, height: 1080 }) {
  const profile = mkdtempSync(join(tmpdir(), "orvalen-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function artifactPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

const AREAS = {
  title_area: { top: 0, left: 0, width: 100, height: 15 },
  content_area: { top: 15, left: 0, width: 100, height: 85 },
  lyrics_area: { top: 0, left: 0, width: 100, height: 100 },
  bible_title_area: { top: 0, left: 0, width: 100, height: 15 },
  bible_content_area: { top: 15, left: 0, width: 100, height: 85 },
};

/** A full payload as the native side writes it, with the console's default styles. */
export function payload(fields) {
  return {
    title: "",
    content: "",
    background: null,
    item_type: "song",
    title_color: "#ffffff",
    lyrics_color: "#ffffff",
    title_font: "Inter",
    title_size: 32,
    title_weight: "bold",
    lyrics_font: "Inter",
    lyrics_size: 72,
    lyrics_weight: "bold",
    projection_mode: "default",
    image_path: null,
    is_image: false,
    is_finished: null,
    clock_bg_color: null,
    clock_background: null,
    clock_position: null,
    ...AREAS,
    ...fields,
  };
}

/** The payload the native side builds from the arguments of project_slide. */
export function payloadFromArgs(args, token) {
  return {
    title: args.title,
    content: args.content,
    background: args.background ?? null,
    item_type: args.itemType,
    title_color: args.titleColor ?? null,
    lyrics_color: args.lyricsColor ?? null,
    title_font: args.titleFont ?? null,
    title_size: args.titleSize ?? null,
    title_weight: args.titleWeight ?? null,
    lyrics_font: args.lyricsFont ?? null,
    lyrics_size: args.lyricsSize ?? null,
    lyrics_weight: args.lyricsWeight ?? null,
    projection_mode: args.projectionMode ?? null,
    image_path: null,
    is_image: false,
    is_finished: null,
    clock_bg_color: null,
    clock_background: null,
    clock_position: null,
    title_area: args.titleArea ?? null,
    content_area: args.contentArea ?? null,
    lyrics_area: args.lyricsArea ?? null,
    bible_title_area: args.bibleTitleArea ?? null,
    bible_content_area: args.bibleContentArea ?? null,
    token,
  };
}

/** Opens the projection page with the fake bridge; `files` maps paths to base64 bytes. */
export async function openProjection(context, baseUrl, { files = {}, currentSlide = null, readDelayMs = 0 } = {}) {
  const page = await context.newPage();
  await page.addInitScript(
    ({ files, currentSlide, readDelayMs }) => {
      window.__ORVALEN_FAKE_SETUP__ = (fake) => {
        const bytes = new Map();
        for (const [path, b64] of Object.entries(files)) {
          bytes.set(path, Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
        }
        // Reading a large file takes a while; the page must not show a gap meanwhile.
        fake.answer("plugin:fs|read_file", ({ path }) =>
          new Promise((resolve, reject) =>
            setTimeout(() => (bytes.has(path) ? resolve(bytes.get(path)) : reject(`Erro ao ler arquivo: ${path}`)), readDelayMs),
          ),
        );
        fake.answer("get_current_slide", currentSlide);
      };
    },
    { files, currentSlide, readDelayMs },
  );
  await page.goto(`${baseUrl}/index.html#/projection`);
  await page.waitForFunction(() => window.__ORVALEN_FAKE__?.emitted("projection-ready").length === 1);
  return page;
}

/** Sends a payload to the page and waits for its paint acknowledgement. */
export async function show(page, p) {
  await page.evaluate((p) => window.__ORVALEN_FAKE__.emitNative("update_projection", p), p);
  await page.waitForFunction(
    (token) => window.__ORVALEN_FAKE__.emitted("projection-painted").some((e) => e.token === token),
    p.token,
  );
}

/** A song record as the native side returns it. */
export function song(id, title, fields = {}) {
  return {
    id,
    title,
    content: `PRIMEIRA LINHA DE ${title}\nSEGUNDA LINHA\n\nSEGUNDA ESTROFE`,
    collection: "CIA",
    apiId: null,
    number: id,
    themeName: null,
    isOverride: false,
    addedAt: "2020-01-01T00:00:00Z",
    audioUrl: null,
    subtitle: null,
    ...fields,
  };
}

/**
 * Opens the console with the fake bridge: the given monitors and settings, a
 * projection window whose page says ready as soon as it is created, the test
 * hook installed, and the song commands answered from `library` (the search
 * folds accents and case like the native search). `setup` runs in the page
 * before it renders, with the fake and `setupArg`.
 */
export async function openConsole(
  context,
  baseUrl,
  { library = [], settings = {}, monitors = [], files = {}, viewport, setup = null, setupArg = null, online = true } = {},
) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.addInitScript(
    ({ library, settings, monitors, files, setup, setupArg, online }) => {
      if (!online) Object.defineProperty(Navigator.prototype, "onLine", { get: () => false, configurable: true });
      window.__ORVALEN_TEST_HOOK__ = true;
      window.__ORVALEN_FAKE_SETUP__ = (fake) => {
        const fold = (t) => t.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
        window.__library = library;
        // Folded once per song, so a search costs the page, not the stand-in.
        const folded = new Map(library.map((s) => [s, fold(`${s.number ?? ""} ${s.title}`)]));
        fake.answer("init_database", () => ({ collections: [], settings, lastSyncAt: null, autoSyncEnabled: true }));
        fake.answer("get_monitors", () => monitors);
        fake.answer("plugin:webview|create_webview_window", (args) => {
          const label = args.options.label;
          if (fake.windows.has(label)) throw `a window with label \`${label}\` already exists`;
          fake.windows.add(label);
          setTimeout(() => fake.emitNative("projection-ready", {}, label), 10);
          return null;
        });
        for (const [path, b64] of Object.entries(files)) {
          fake.files.set(path, Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
        }
        fake.answer("search_songs", ({ query, category, limit = 100, offset = 0 }) => {
          const q = fold(query.trim());
          const hits = window.__library.filter(
            (s) => (category === "Todas" || s.collection === category) && (q === "" || (folded.get(s) ?? fold(`${s.number ?? ""} ${s.title}`)).includes(q)),
          );
          return { songs: hits.slice(offset, offset + limit), total_count: hits.length };
        });
        if (setup) new Function("fake", "arg", setup)(fake, setupArg);
      };
    },
    { library, settings, monitors, files, setup: setup ? `(${setup})(fake, arg)` : null, setupArg, online },
  );
  await page.goto(`${baseUrl}/index.html#/`);
  await page.waitForSelector("nav[aria-label=Navegação]");
  await page.waitForSelector("[data-testid=monitor-select]");
  return page;
}

/** The arguments of every call of a command so far. */
export function callsOf(page, cmd) {
  return page.evaluate((cmd) => window.__ORVALEN_FAKE__.callsOf(cmd), cmd);
}

/** Starts the server and the browser before the file's tests and stops them after; read them from the result. */
export function sharedBrowser() {
  const env = { server: null, browser: null };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

// --- the phone page against the real server for phones ---

/** The real server over a page build (tests/remote/page_server.cpp), built by CMake. */
export const PAGE_SERVER = join(here, "..", "..", "build", "tests", "remote", "remote_page_server");
export const PHONE = { width: 390, height: 844 };

/** Starts the real server over the test build; resolves once it listens. */
export async function startPageServer() {
  const data = mkdtempSync(join(tmpdir(), "orvalen-phone-"));
  const child = spawn(PAGE_SERVER, ["--pages", DIST, "--data", data], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const log = [];
  lines.on("line", (line) => {
    log.push(line);
    const i = waiting.findIndex((w) => line.startsWith(w.prefix));
    // The JSON follows the line's first word.
    if (i >= 0) waiting.splice(i, 1)[0].resolve(JSON.parse(line.slice(line.indexOf(" ") + 1)));
  });
  const next = (prefix) =>
    new Promise((resolve, reject) => {
      waiting.push({ prefix, resolve });
      child.once("exit", (code) => reject(new Error(`remote_page_server exited with ${code}`)));
    });
  const info = await next("READY ");
  return {
    info,
    base: `http://127.0.0.1:${info.port}`,
    log,
    /** The console stand-in's state. */
    async state() {
      const got = next("STATE ");
      child.stdin.write("state\n");
      return got;
    },
    /** Sends one line to the server's standard input ("large", "large-slide"). */
    publish(what) {
      child.stdin.write(`${what}\n`);
    },
    async close() {
      child.stdin.end();
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
      rmSync(data, { recursive: true, force: true });
    },
  };
}

export async function phonePage(context, url, size = PHONE) {
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  page.on("console", (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && page.errors.push(m.text()));
  // The head names "/favicon.png", which the server does not serve.
  page.on("response", (r) => r.status() >= 400 && !r.url().endsWith("/favicon.png") && page.errors.push(`${r.status()} ${r.url()}`));
  await page.setViewportSize(size);
  await page.goto(url);
  return page;
}

