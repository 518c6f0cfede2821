// @vitest-environment node
// Keeps the layering of the pages: only bridge/ talks to the native side, a
// folder uses another folder only through its index.ts, and no folders import
// one another in a circle.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join, posix, relative, sep } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SRC = fileURLToPath(new URL(".", import.meta.url));
const SELF = "boundaries.test.ts";

/** Globals of the native side or of its tests that a file outside bridge/ may name, and why. */
const ALLOWED_GLOBALS: Record<string, string[]> = {
  // The browser-test build installs the fake bridge and hands it to the test.
  "testing/browserFake.ts": ["__ORVALEN_FAKE__", "__ORVALEN_FAKE_SETUP__"],
  // The paint times that the projection benchmark reads from the projection page.
  "projection/paintTimings.ts": ["__orvalenProjectionTimings"],
  // The browser-test build's harness that mounts single components for the browser tests.
  "testing/harness.tsx": ["__orvalenHarness"],
};

// The fake bridge is kept out of bridge/index.ts so that it never ships in a page.
const mayUseFakeBridge = (file: string) => /\.test\.tsx?$/.test(file) || file.startsWith("testing/");

// The renderer, the shared widgets and the phone page run where there is no
// bridge (the phone page, and the shared chunk both pages load).
const BRIDGE_FREE = new Set(["slides", "ui", "remote"]);

const NATIVE_API = new Set(["webkit", "messageHandlers"]);
const NATIVE_GLOBAL = /^__(ORVALEN_|orvalen)/;

const FOLDERS = new Set(
  readdirSync(SRC, { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name),
);

/** The folder of src/ that a path (a file, or a folder's index) belongs to; null for the files at the root. */
const topFolder = (path: string) => {
  const head = path.split("/")[0];
  return path.includes("/") || FOLDERS.has(head) ? head : null;
};

/** Whether an import or export brings in only types (erased from the built page). */
function typeOnly(node: ts.Node): boolean {
  if (ts.isExportDeclaration(node)) return node.isTypeOnly;
  if (!ts.isImportDeclaration(node) || !node.importClause) return false;
  const clause = node.importClause;
  if (clause.isTypeOnly) return true;
  const named = clause.namedBindings;
  return !clause.name && !!named && ts.isNamedImports(named) && named.elements.every((e) => e.isTypeOnly);
}

function moduleSpecifier(node: ts.Node): ts.StringLiteralLike | null {
  if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) {
    return ts.isStringLiteralLike(node.moduleSpecifier) ? node.moduleSpecifier : null;
  }
  if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
    const [first] = node.arguments;
    return first && ts.isStringLiteralLike(first) ? first : null;
  }
  return null;
}

/** Why an import of `specifier` from `file` crosses a folder's boundary, or null when it may. */
function importProblem(file: string, specifier: string, types: boolean): string | null {
  if (!specifier.startsWith(".") || /\.(css|svg|png|json)$/.test(specifier)) return null;
  const target = posix.normalize(posix.join(posix.dirname(file), specifier));
  if (target.startsWith("..")) return null;
  const folder = topFolder(target);
  if (folder === null || folder === topFolder(file)) return null;
  const from = topFolder(file);
  if (from !== null && BRIDGE_FREE.has(from) && !BRIDGE_FREE.has(folder) && !types) {
    return `import of ${specifier}: ${from}/ loads only ${[...BRIDGE_FREE].join("/, ")}/`;
  }
  if (target === folder || target === `${folder}/index`) return null;
  if (target === "bridge/fake" && mayUseFakeBridge(file)) return null;
  // Each helper of the test builds is imported by its own path.
  if (folder === "testing") return null;
  return `import of ${specifier} instead of ${folder}/index.ts`;
}

/** Every breach of the boundaries in one file; `file` is relative to src/, with "/". */
export function findViolations(file: string, code: string): string[] {
  const kind = file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(file, code, ts.ScriptTarget.Latest, true, kind);
  const inBridge = topFolder(file) === "bridge";
  const found: string[] = [];
  const report = (node: ts.Node, what: string) => {
    const line = source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
    found.push(`${file}:${line}: ${what}`);
  };
  const visit = (node: ts.Node) => {
    const specifier = moduleSpecifier(node);
    const problem = specifier && importProblem(file, specifier.text, typeOnly(node));
    if (problem) report(specifier, problem);
    if (!inBridge && (ts.isIdentifier(node) || ts.isStringLiteralLike(node))) {
      const name = node.text;
      if (NATIVE_API.has(name)) report(node, `native API ${name} outside bridge/`);
      else if (NATIVE_GLOBAL.test(name) && !ALLOWED_GLOBALS[file]?.includes(name)) {
        report(node, `native or test-hook global ${name} outside bridge/`);
      } else if (ts.isIdentifier(node) && name === "invoke") report(node, "raw invoke outside bridge/");
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

/** Folder → folder it imports values from → the files of the first folder that import them. */
export type FolderGraph = Map<string, Map<string, string[]>>;

/**
 * The folders' graph: an edge for each value import from one folder of src/ into
 * another. Type-only imports do not count: they are erased from the built page,
 * so they neither load a folder nor order the pages' start-up, and a type that
 * belongs to one folder may be named by the folders below that fill it in. The
 * tests and the test builds' helpers (testing/) are left out: they stand above
 * every folder.
 */
export function folderGraph(files: Array<{ file: string; code: string }>): FolderGraph {
  const graph: FolderGraph = new Map();
  for (const { file, code } of files) {
    const from = topFolder(file);
    if (from === null || from === "testing" || /\.test\.tsx?$/.test(file)) continue;
    const kind = file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
    const source = ts.createSourceFile(file, code, ts.ScriptTarget.Latest, true, kind);
    const visit = (node: ts.Node) => {
      const specifier = moduleSpecifier(node);
      if (specifier && specifier.text.startsWith(".") && !typeOnly(node)) {
        const to = topFolder(posix.normalize(posix.join(posix.dirname(file), specifier.text)));
        if (to !== null && to !== from && !/\.(css|svg|png|json)$/.test(specifier.text)) {
          const edges = graph.get(from) ?? new Map<string, string[]>();
          graph.set(from, edges);
          const by = edges.get(to) ?? [];
          if (!by.includes(file)) by.push(file);
          edges.set(to, by);
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return graph;
}

/**
 * One line per circle of the graph (per set of folders that reach one another):
 * the folders around it and, for each step, the files that make it.
 */
export function findCircles(graph: FolderGraph): string[] {
  const next = (folder: string) => [...(graph.get(folder)?.keys() ?? [])].sort();
  // Tarjan's strongly connected components.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const components: string[][] = [];
  const connect = (folder: string) => {
    index.set(folder, index.size);
    low.set(folder, index.get(folder)!);
    stack.push(folder);
    for (const to of next(folder)) {
      if (!index.has(to)) {
        connect(to);
        low.set(folder, Math.min(low.get(folder)!, low.get(to)!));
      } else if (stack.includes(to)) low.set(folder, Math.min(low.get(folder)!, index.get(to)!));
    }
    if (low.get(folder) !== index.get(folder)) return;
    const component: string[] = [];
    let top: string;
    do {
      top = stack.pop()!;
      component.push(top);
    } while (top !== folder);
    if (component.length > 1) components.push(component.sort());
  };
  for (const folder of [...graph.keys()].sort()) if (!index.has(folder)) connect(folder);
  return components.map((component) => {
    // The shortest way back from the component's first folder to itself, inside it.
    const start = component[0];
    const inside = new Set(component);
    const cameFrom = new Map<string, string>();
    const queue = [start];
    while (queue.length > 0 && !cameFrom.has(start)) {
      const folder = queue.shift()!;
      for (const to of next(folder)) {
        if (!inside.has(to) || cameFrom.has(to)) continue;
        cameFrom.set(to, folder);
        queue.push(to);
      }
    }
    const path = [start];
    for (let at = cameFrom.get(start)!; at !== start; at = cameFrom.get(at)!) path.unshift(at);
    path.unshift(start);
    const steps = path.slice(1).map((to, i) => `${path[i]} → ${to} (${graph.get(path[i])!.get(to)!.join(", ")})`);
    return `circle ${path.join(" → ")} among ${component.join(", ")}: ${steps.join("; ")}`;
  });
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** Every file of src/ but this one, relative to src/ with "/", and its text. */
const srcFiles = () =>
  sourceFiles(SRC)
    .map((path) => relative(SRC, path).split(sep).join("/"))
    .filter((file) => file !== SELF)
    .map((file) => ({ file, code: readFileSync(join(SRC, file), "utf8") }));

describe("boundaries", () => {
  it("hold in every file of src/", () => {
    const files = srcFiles();
    expect(files.length).toBeGreaterThan(0);
    expect(files.flatMap(({ file, code }) => findViolations(file, code))).toEqual([]);
  });

  it("leave no circle between the folders of src/", () => {
    const graph = folderGraph(srcFiles());
    expect(graph.size).toBeGreaterThan(0);
    expect(findCircles(graph)).toEqual([]);
  });

  it("name the folders and the files that close a circle", () => {
    const graph = folderGraph([
      { file: "clock/controller.ts", code: 'import { stopSlideshow } from "../gallery";' },
      { file: "gallery/slideshowStore.ts", code: 'import { haltClock } from "../clock";\nimport { take } from "../projection";' },
      { file: "gallery/galleryStore.ts", code: 'export { haltClock } from "../clock";' },
      // Types, tests and the test builds' helpers close no circle.
      { file: "projection/controls.ts", code: 'import type { ClockState } from "../clock";\nimport { type Song } from "../songs";' },
      { file: "songs/x.ts", code: 'import { useClockStore } from "../clock";' },
      { file: "clock/clock.test.ts", code: 'import { useSongStore } from "../songs";' },
      { file: "testing/harness.tsx", code: 'import { App } from "../console";' },
      { file: "console/App.tsx", code: 'import { harness } from "../testing/harness";' },
      { file: "main.tsx", code: 'import { App } from "./console";' },
    ]);
    expect(findCircles(graph)).toEqual([
      "circle clock → gallery → clock among clock, gallery: clock → gallery (clock/controller.ts); " +
        "gallery → clock (gallery/slideshowStore.ts, gallery/galleryStore.ts)",
    ]);
  });

  it("name each circle once, by its shortest way round", () => {
    const graph = folderGraph([
      { file: "audio/x.ts", code: 'import "../bible";' },
      { file: "bible/x.ts", code: 'import "../clock";\nimport "../audio";' },
      { file: "clock/x.ts", code: 'import "../audio";' },
      { file: "gallery/x.ts", code: 'import "../songs";' },
      { file: "songs/x.ts", code: 'const m = import("../gallery");' },
    ]);
    expect(findCircles(graph)).toEqual([
      "circle audio → bible → audio among audio, bible, clock: audio → bible (audio/x.ts); bible → audio (bible/x.ts)",
      "circle gallery → songs → gallery among gallery, songs: gallery → songs (gallery/x.ts); songs → gallery (songs/x.ts)",
    ]);
  });

  const rows: Array<{ name: string; file: string; code: string; found: string[] }> = [
    {
      name: "raw invoke",
      file: "songs/songStore.ts",
      code: 'import { invoke } from "../bridge/invoke";\nawait invoke("search_songs");',
      found: [
        "songs/songStore.ts:1: import of ../bridge/invoke instead of bridge/index.ts",
        "songs/songStore.ts:1: raw invoke outside bridge/",
        "songs/songStore.ts:2: raw invoke outside bridge/",
      ],
    },
    {
      name: "the WebKit message handler",
      file: "clock/clock.ts",
      code: "window.webkit.messageHandlers.orvalen.postMessage('x');",
      found: ["clock/clock.ts:1: native API webkit outside bridge/", "clock/clock.ts:1: native API messageHandlers outside bridge/"],
    },
    {
      name: "a test-hook global, also by its quoted name",
      file: "console/x.ts",
      code: 'const w = window as never;\nw.__ORVALEN_TEST_HOOK__;\nw["__orvalenTest"] = 1;',
      found: [
        "console/x.ts:2: native or test-hook global __ORVALEN_TEST_HOOK__ outside bridge/",
        "console/x.ts:3: native or test-hook global __orvalenTest outside bridge/",
      ],
    },
    {
      name: "a global allowed to one file only",
      file: "projection/paintTimings.ts",
      code: "w.__orvalenProjectionTimings = [];\nw.__ORVALEN_EVENT__ = null;",
      found: ["projection/paintTimings.ts:2: native or test-hook global __ORVALEN_EVENT__ outside bridge/"],
    },
    {
      name: "a feature's inside, from another folder and from the root",
      file: "main.tsx",
      code: 'import { App } from "./console/App";\nconst m = await import("./projection/controls");',
      found: [
        "main.tsx:1: import of ./console/App instead of console/index.ts",
        "main.tsx:2: import of ./projection/controls instead of projection/index.ts",
      ],
    },
    {
      name: "a value from the bridge's side in a bridge-free folder",
      file: "ui/Dialog.tsx",
      code: [
        'import { useUiStore } from "../frame";',
        'import type { Song } from "../bridge";',
        'import { type EventName } from "../bridge";',
        'import { SlideCanvas } from "../slides";',
      ].join("\n"),
      found: ["ui/Dialog.tsx:1: import of ../frame: ui/ loads only slides/, ui/, remote/"],
    },
    {
      name: "what is allowed",
      file: "songs/x.test.tsx",
      code: [
        'import { createFakeBridge } from "../bridge/fake";',
        'import { commands } from "../bridge";',
        'import { useSongStore } from "./songStore";',
        'import { APP_VERSION } from "../version";',
        'import "../styles/main.css";',
        "// window.webkit and invoke() named in a comment",
        'const style = { WebkitUserSelect: "none", content: "-webkit-box" };',
      ].join("\n"),
      found: [],
    },
    {
      name: "bridge/ itself",
      file: "bridge/transport.ts",
      code: 'window.webkit?.messageHandlers; invoke("x"); w.__ORVALEN_EVENT__;',
      found: [],
    },
  ];
  for (const row of rows) it(`finds ${row.name}`, () => expect(findViolations(row.file, row.code)).toEqual(row.found));
});
