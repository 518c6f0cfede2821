// The Bible translations for the build: the three data files of the shared
// data folder when it is there, else a small generated fixture with the same
// shape (the tests' own, so the repository never carries the texts).
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

export const BIBLE_FILES = ["pt_arc", "pt_acf", "pt_ara"];

const BOOKS = [
  ["Gênesis", "Gn", 50], ["Êxodo", "Êx", 40], ["Levítico", "Lv", 27], ["Números", "Nm", 36],
  ["Deuteronômio", "Dt", 34], ["Josué", "Js", 24], ["Juízes", "Jz", 21], ["Rute", "Rt", 4],
  ["1 Samuel", "1Sm", 31], ["2 Samuel", "2Sm", 24], ["1 Reis", "1Rs", 22], ["2 Reis", "2Rs", 25],
  ["1 Crônicas", "1Cr", 29], ["2 Crônicas", "2Cr", 36], ["Esdras", "Ed", 10], ["Neemias", "Ne", 13],
  ["Ester", "Et", 10], ["Jó", "Jó", 42], ["Salmos", "Sl", 150], ["Provérbios", "Pv", 31],
  ["Eclesiastes", "Ec", 12], ["Cânticos", "Ct", 8], ["Isaías", "Is", 66], ["Jeremias", "Jr", 52],
  ["Lamentações de Jeremias", "Lm", 5], ["Ezequiel", "Ez", 48], ["Daniel", "Dn", 12], ["Oséias", "Os", 14],
  ["Joel", "Jl", 3], ["Amós", "Am", 9], ["Obadias", "Ob", 1], ["Jonas", "Jn", 4], ["Miquéias", "Mq", 7],
  ["Naum", "Na", 3], ["Habacuque", "Hc", 3], ["Sofonias", "Sf", 3], ["Ageu", "Ag", 2], ["Zacarias", "Zc", 14],
  ["Malaquias", "Ml", 4], ["Mateus", "Mt", 28], ["Marcos", "Mc", 16], ["Lucas", "Lc", 24], ["João", "Jo", 21],
  ["Atos", "At", 28], ["Romanos", "Rm", 16], ["1 Coríntios", "1Co", 16], ["2 Coríntios", "2Co", 13],
  ["Gálatas", "Gl", 6], ["Efésios", "Ef", 6], ["Filipenses", "Fp", 4], ["Colossenses", "Cl", 4],
  ["1 Tessalonicenses", "1Ts", 5], ["2 Tessalonicenses", "2Ts", 3], ["1 Timóteo", "1Tm", 6],
  ["2 Timóteo", "2Tm", 4], ["Tito", "Tt", 3], ["Filemom", "Fm", 1], ["Hebreus", "Hb", 13], ["Tiago", "Tg", 5],
  ["1 Pedro", "1Pe", 5], ["2 Pedro", "2Pe", 3], ["1 João", "1Jo", 5], ["2 João", "2Jo", 1], ["3 João", "3Jo", 1],
  ["Judas", "Jd", 1], ["Apocalipse", "Ap", 22],
];

// Chapters whose verse counts differ between the slots, as in the shipped texts.
const VERSE_COUNTS = {
  "Salmos 23": [6, 6, 6],
  "Salmos 119": [176, 176, 176],
  "João 3": [36, 36, 36],
  "Mateus 17": [27, 27, 27],
  "2 Coríntios 13": [13, 14, 14],
  "3 João 1": [14, 14, 15],
  "Apocalipse 12": [17, 17, 18],
};
const DEFAULT_VERSES = 3;
// A verse the modern slot leaves empty.
const EMPTY = { "pt_ara:Mateus 17:21": true };

function lowerAbbrev(abbrev) {
  if (abbrev === "Jó") return "jb";
  return abbrev.normalize("NFD").replace(/\p{Diacritic}/gu, "").toLowerCase();
}

/** The fixture translation `file`: 66 books with the real chapter counts and short verses. */
export function fixtureTranslation(file) {
  const slot = BIBLE_FILES.indexOf(file);
  const tag = ["ARC", "ACF", "ARA"][slot];
  return BOOKS.map(([name, abbrev, chapterCount]) => ({
    abbrev: slot === 0 ? abbrev : lowerAbbrev(abbrev),
    chapters: Array.from({ length: chapterCount }, (_, c) => {
      const count = VERSE_COUNTS[`${name} ${c + 1}`]?.[slot] ?? DEFAULT_VERSES;
      return Array.from({ length: count }, (_, v) =>
        EMPTY[`${file}:${name} ${c + 1}:${v + 1}`] ? "" : `Texto ${tag} de ${name} ${c + 1}:${v + 1}.`,
      );
    }),
    name,
  }));
}

/** The folder of the shipped texts: $ORVALEN_BIBLE_DIR, else shared/data/bible beside the checkout or above it. */
export function bibleDataDir(repoRoot) {
  if (process.env.ORVALEN_BIBLE_DIR) return process.env.ORVALEN_BIBLE_DIR;
  for (let dir = resolve(repoRoot, ".."); ; dir = dirname(dir)) {
    const candidate = join(dir, "shared", "data", "bible");
    if (BIBLE_FILES.every((f) => existsSync(join(candidate, `${f}.json`)))) return candidate;
    if (dirname(dir) === dir) return null;
  }
}

const PREFIX = "bible-data:";

/**
 * A Vite plugin serving "bible-data:pt_arc" and its siblings as modules whose
 * default export is the address of that translation's JSON text, gzipped. The
 * page fetches and parses it on demand: a 4 MB script would cost far more to
 * carry into the page and compile, and a third of the bytes crosses faster.
 * The build emits each text as the asset "assets/pt_arc-<hash>.json.gz"; the
 * dev server and the tests get a data address. `useFixture` forces the fixture.
 */
export function bibleDataPlugin(repoRoot, useFixture) {
  const dir = useFixture ? null : bibleDataDir(repoRoot);
  let building = false;
  return {
    name: "orvalen-bible-data",
    configResolved(config) {
      building = config.command === "build";
    },
    resolveId(id) {
      return id.startsWith(PREFIX) && BIBLE_FILES.includes(id.slice(PREFIX.length)) ? `\0${id}` : null;
    },
    load(id) {
      if (!id.startsWith(`\0${PREFIX}`)) return null;
      const file = id.slice(PREFIX.length + 1);
      const text = dir
        ? readFileSync(join(dir, `${file}.json`), "utf8")
        : JSON.stringify(fixtureTranslation(file));
      const gzipped = gzipSync(text, { level: 9 });
      if (!building) return `export default ${JSON.stringify(`data:application/gzip;base64,${gzipped.toString("base64")}`)};\n`;
      const hash = createHash("sha256").update(gzipped).digest("base64url").slice(0, 8);
      const ref = this.emitFile({ type: "asset", fileName: `assets/${file}-${hash}.json.gz`, source: gzipped });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};\n`;
    },
  };
}
