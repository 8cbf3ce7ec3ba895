// @vitest-environment jsdom
// The page's command table against the host's: the host decodes arguments by
// name, so a command or an argument named differently on one side is a call
// that fails only at run time. Both tables are read from their sources: the
// host's registrations in command_table.cpp, the page's `Commands` type
// through the TypeScript checker.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import ts from "typescript";
import { beforeAll, describe, expect, it } from "vitest";
import { call } from "../../src/platform/commands";
import { installFakeHost, type FakeHost } from "../fake_host";

const root = resolve(import.meta.dirname, "../../..");
const commandsModule = join(root, "web/src/platform/commands.ts");

type Table = Record<string, string[]>;

// `dispatcher.add("name", Mode::..., fn, args("a", "b"))` or `no_args()`,
// however the formatter wraps it.
function hostCommands(source: string): Table {
  const registration =
    /dispatcher\.add\(\s*"([^"]+)"\s*,\s*Mode::\w+\s*,\s*\w+\s*,\s*(?:no_args\(\s*\)|args\(([^)]*)\))\s*\)/g;
  const table: Table = {};
  for (const [, name, names] of source.matchAll(registration)) {
    table[name as string] = [...(names ?? "").matchAll(/"([^"]*)"/g)].map(([, arg]) => arg as string).sort();
  }
  const registrations = source.match(/dispatcher\.add\(/g)?.length ?? 0;
  if (Object.keys(table).length !== registrations) {
    throw new Error(`read ${Object.keys(table).length} of ${registrations} registrations: the pattern needs updating`);
  }
  return table;
}

function pageCommands(path: string): Table {
  const program = ts.createProgram([path], {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    types: [],
    lib: ["lib.es2022.d.ts", "lib.dom.d.ts"],
  });
  const checker = program.getTypeChecker();
  const file = program.getSourceFile(path);
  const alias = file?.statements.find(
    (statement): statement is ts.TypeAliasDeclaration =>
      ts.isTypeAliasDeclaration(statement) && statement.name.text === "Commands",
  );
  if (!file || !alias) throw new Error(`${path} declares no Commands type`);
  const table: Table = {};
  for (const command of checker.getTypeAtLocation(alias).getProperties()) {
    const args = checker.getTypeOfSymbolAtLocation(command, alias).getProperty("args");
    if (!args) throw new Error(`${command.name} declares no args`);
    const argsType = checker.getTypeOfSymbolAtLocation(args, alias);
    table[command.name] = argsType
      .getProperties()
      .map((arg) => arg.name)
      .sort();
  }
  return table;
}

describe("the page's command table", () => {
  const host = hostCommands(readFileSync(join(root, "native/src/app/command_table.cpp"), "utf8"));
  const page = pageCommands(commandsModule);

  it("names the host's commands, no more and no fewer", () => {
    expect(Object.keys(page).sort()).toEqual(Object.keys(host).sort());
  });

  it("names each command's arguments as the host decodes them", () => {
    expect(page).toEqual(host);
  });
});

describe("reading the host's registrations", () => {
  it.each([
    ['dispatcher.add("a", Mode::sync, a, no_args());', { a: [] }],
    ['dispatcher.add("b", Mode::task, b, args("y", "x"));', { b: ["x", "y"] }],
    ['dispatcher.add("plugin:c|d", Mode::blocking, d,\n                args("url"));', { "plugin:c|d": ["url"] }],
  ])("reads %j", (source, table) => {
    expect(hostCommands(source)).toEqual(table);
  });

  it("refuses a registration it cannot read rather than skip it", () => {
    expect(() => hostCommands("dispatcher.add(name(), Mode::sync, a, no_args());")).toThrow(/0 of 1/);
  });
});

describe("calling through the table", () => {
  let fake: FakeHost;

  beforeAll(() => {
    fake = installFakeHost();
  });

  it("sends the name and arguments as given and resolves with the reply", async () => {
    fake.answers.secure_get = [true, "stored value"];
    await expect(call("secure_get", { key: "kt.example" })).resolves.toBe("stored value");
    expect(fake.posted.at(-1)).toMatchObject({ cmd: "secure_get", args: { key: "kt.example" } });
  });

  it("sends a command without arguments an empty object", async () => {
    await call("clear_own_key");
    expect(fake.posted.at(-1)).toMatchObject({ cmd: "clear_own_key", args: {} });
  });

  it("rejects with the host's message", async () => {
    fake.answers.write_export = [false, "cancelled"];
    await expect(call("write_export", { name: "a.pdf", bytesB64: "" })).rejects.toBe("cancelled");
  });
});

// Never run: the type check fails when any of these calls is accepted,
// which is the point of the table.
function wrongCalls(): void {
  // @ts-expect-error a command the host does not have
  void call("secure_read", { key: "k" });
  // @ts-expect-error a misspelt argument
  void call("secure_get", { kee: "k" });
  // @ts-expect-error a missing argument
  void call("secure_set", { key: "k" });
  // @ts-expect-error no arguments where the host expects some
  void call("parse_docx");
  // @ts-expect-error arguments where the host takes none
  void call("clear_own_key", { key: "k" });
  // @ts-expect-error an argument of the wrong type
  void call("pick_project_folder", { persist: "yes" });
  // @ts-expect-error a provider the relay does not know
  void call("set_own_key", { provider: "openai", key: "k" });
}

// The untyped `invoke` stays behind the table: a module calling it directly
// would bypass every check above.
it("leaves the untyped invoke to the command table", () => {
  const src = join(root, "web/src");
  const modules = (folder: string): string[] =>
    readdirSync(folder).flatMap((name) => {
      const path = join(folder, name);
      return statSync(path).isDirectory() ? modules(path) : path.endsWith(".ts") ? [path] : [];
    });
  const direct = modules(src).filter(
    (path) =>
      path !== commandsModule &&
      /import\s*\{[^}]*\binvoke\b[^}]*\}\s*from\s*"[^"]*platform\/bridge"/.test(readFileSync(path, "utf8")),
  );
  expect(direct.map((path) => relative(src, path))).toEqual([]);
});
