// @vitest-environment node
// Keeps the layering of the pages: only bridge/ talks to the native side, and a
// folder uses another folder only through its index.ts.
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

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe("boundaries", () => {
  it("hold in every file of src/", () => {
    const files = sourceFiles(SRC)
      .map((path) => relative(SRC, path).split(sep).join("/"))
      .filter((file) => file !== SELF);
    expect(files.length).toBeGreaterThan(0);
    expect(files.flatMap((file) => findViolations(file, readFileSync(join(SRC, file), "utf8")))).toEqual([]);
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
