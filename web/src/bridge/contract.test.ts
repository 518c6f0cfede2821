// @vitest-environment node
// The pages' side of the contracts with the native side: the fixtures in
// tests/contract/, which tests/contract/contract_test.cpp checks against the
// command table and the payload the native side writes.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { commands, type CommandName } from "./commands";
import { createFakeBridge } from "./fake";
import * as names from "./names";

const repoFile = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));
const fixture = <T>(name: string): T => JSON.parse(readFileSync(repoFile(`tests/contract/${name}`), "utf8")) as T;

/** What one side has that the other lacks, so a failure names the culprits. */
function difference(pages: Iterable<string>, native: Iterable<string>) {
  const a = new Set(pages);
  const b = new Set(native);
  return { onlyInPages: [...a].filter((x) => !b.has(x)).sort(), onlyInContract: [...b].filter((x) => !a.has(x)).sort() };
}

describe("command contract", () => {
  const contract = fixture<{ name: string; kind: "sync" | "async" }[]>("commands.json");

  it("the pages' command list holds exactly the commands of the native table", () => {
    expect(difference(Object.keys(commands), contract.map((c) => c.name))).toEqual({ onlyInPages: [], onlyInContract: [] });
  });

  it("each command function calls the native command of its own name", async () => {
    const fake = createFakeBridge();
    const listed = Object.keys(commands) as CommandName[];
    for (const name of listed) await (commands[name] as (args: object) => Promise<unknown>)({});
    expect(fake.calls.map((c) => c.cmd)).toEqual(listed);
  });
});

// ---------- slide payload ----------

type WireType = "string" | "number" | "integer" | "boolean" | "AreaRect";
interface Field {
  key: string;
  type: WireType;
  /** How the native side writes a field holding nothing: null, or the key left out. */
  nothing?: "null" | "omitted";
}

interface Member {
  types: string[];
  nullable: boolean;
  optional: boolean;
}

/** The members of the interfaces in src/slides/types.ts, as the type checker sees them. */
function interfaceMembers(...interfaces: string[]): Record<string, Record<string, Member>> {
  const file = repoFile("web/src/slides/types.ts");
  const program = ts.createProgram([file], { strict: true, noEmit: true, noLib: true, types: [] });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file)!;
  const out: Record<string, Record<string, Member>> = {};
  for (const statement of source.statements) {
    if (!ts.isInterfaceDeclaration(statement) || !interfaces.includes(statement.name.text)) continue;
    const members: Record<string, Member> = {};
    for (const property of checker.getPropertiesOfType(checker.getTypeAtLocation(statement))) {
      const type = checker.getTypeOfSymbol(property);
      const parts = type.isUnion() ? type.types : [type];
      const kinds = new Set<string>();
      let nullable = false;
      for (const part of parts) {
        if (part.flags & ts.TypeFlags.Null) nullable = true;
        else if (part.flags & ts.TypeFlags.Undefined) continue;
        else if (part.flags & ts.TypeFlags.StringLike) kinds.add("string");
        else if (part.flags & ts.TypeFlags.NumberLike) kinds.add("number");
        else if (part.flags & ts.TypeFlags.BooleanLike) kinds.add("boolean");
        else kinds.add(part.getSymbol()?.getName() ?? checker.typeToString(part));
      }
      const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
      members[property.getName()] = { types: [...kinds].sort(), nullable, optional };
    }
    out[statement.name.text] = members;
  }
  return out;
}

describe("slide payload contract", () => {
  const contract = fixture<{ ProjectionPayload: Field[]; AreaRect: Field[] }>("projection_payload.json");
  const pages = interfaceMembers("ProjectionPayload", "AreaRect");

  for (const record of ["ProjectionPayload", "AreaRect"] as const) {
    it(`${record} has exactly the keys of the contract`, () => {
      const members = pages[record];
      expect(members, record).toBeDefined();
      expect(difference(Object.keys(members), contract[record].map((f) => f.key))).toEqual({
        onlyInPages: [],
        onlyInContract: [],
      });
    });

    it(`${record} reads every value the native side can write`, () => {
      const wrong: string[] = [];
      for (const field of contract[record]) {
        const member = pages[record]?.[field.key];
        if (!member) continue;
        const expected = field.type === "integer" ? "number" : field.type;
        if (member.types.join("|") !== expected) wrong.push(`${field.key}: ${member.types.join("|")}, contract ${field.type}`);
        if (field.nothing === "null" && !member.nullable) wrong.push(`${field.key}: may be null`);
        if (field.nothing === "omitted" && !member.optional) wrong.push(`${field.key}: may be left out`);
      }
      expect(wrong).toEqual([]);
    });
  }
});

// ---------- shared names ----------

describe("shared names", () => {
  it("every name of src/config/shared_names.hpp has its twin here with the same text", () => {
    const header = readFileSync(repoFile("src/config/shared_names.hpp"), "utf8");
    const native = Object.fromEntries(
      [...header.matchAll(/inline constexpr const char\* (\w+) = "([^"]*)";/g)].map((m) => [m[1], m[2]]),
    );
    expect(Object.keys(native).length).toBeGreaterThan(0);
    const pages = names as Record<string, string>;
    expect(Object.fromEntries(Object.keys(native).map((k) => [k, pages[k]]))).toEqual(native);
  });
});
