// @vitest-environment jsdom
// The stored-data list is the one place a stored key is named: code that
// stores anything the list does not know fails here, and so does a host key
// or file the list has missed. Clearing by lifetime is then checked against
// the list itself.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { STORED_ITEMS, sessionEntry, stored, type Lifetime } from "../../src/shell/stored_data";
import { installFakeHost, type FakeHost } from "../fake_host";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

const root = resolve(import.meta.dirname, "../../..");
const src = join(root, "web/src");
const REGISTRY = "shell/stored_data.ts";

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? sources(path) : path.endsWith(".ts") ? [path] : [];
  });
}

function nativeSources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? nativeSources(path) : /\.(cpp|h)$/.test(name) ? [path] : [];
  });
}

const modules = sources(src).map((path) => ({ name: relative(src, path), text: readFileSync(path, "utf8") }));
const names = STORED_ITEMS.map((item) => item.name);

// "stored.<id>.name" of a listed item, or the session's own pieces.
function registered(expression: string): boolean {
  const id = /^stored\.(\w+)\.name$/.exec(expression.trim())?.[1];
  return (id !== undefined && id in stored) || /^sessionEntry\(/.test(expression.trim());
}

describe("the stored-data list", () => {
  it("names each thing once", () => {
    expect(new Set(names).size).toBe(names.length);
  });

  it("is the only place in the page's code that spells a storage key", () => {
    const spelled = modules
      .filter((module) => module.name !== REGISTRY)
      .flatMap((module) =>
        [...module.text.matchAll(/["'`]kt\.[^"'`]*["'`]/g)].map((match) => `${module.name}: ${match[0]}`),
      );
    expect(spelled).toEqual([]);
  });

  it("covers every key the page writes to local storage or the credential store", () => {
    const writes = modules.flatMap((module) => [
      ...[...module.text.matchAll(/localStorage\.setItem\(([^,]+),/g)].map((match) => ({
        module: module.name,
        key: match[1] ?? "",
      })),
      ...[...module.text.matchAll(/"secure_set",\s*\{\s*key:\s*([^,}]+)/g)].map((match) => ({
        module: module.name,
        key: match[1] ?? "",
      })),
    ]);
    expect(writes.length).toBeGreaterThan(5);
    expect(writes.filter((write) => !registered(write.key))).toEqual([]);
  });

  it("leaves the session adapter as the only other store, holding only the session", () => {
    const otherStores = modules
      .filter((module) => module.name !== "account/session_storage.ts")
      .flatMap((module) =>
        [...module.text.matchAll(/(\w+)\.setItem\(|\b(sessionStorage|indexedDB|document\.cookie)\b/g)]
          .filter((match) => match[1] !== "localStorage")
          .map((match) => `${module.name}: ${match[0]}`),
      );
    expect(otherStores).toEqual([]);
    expect(modules.find((module) => module.name === "account/service.ts")?.text).toContain(
      "storageKey: stored.session.name",
    );
    expect(["kt.auth.session", "kt.auth.session.1", "kt.auth.session.12"].map(sessionEntry)).toHaveLength(3);
    for (const other of ["kt.auth.session-user", "kt.auth.session.0", "kt.matters.key.v1", "kt.auth.session.x"]) {
      expect(() => sessionEntry(other)).toThrow();
    }
  });

  it("lists every credential the host keeps for itself, and nothing it does not", () => {
    const host = readFileSync(join(root, "native/src/stores/secure_store.cpp"), "utf8");
    const reserved = /reserved = \{([^}]*)\}/.exec(host)?.[1] ?? "";
    const hostKeys = [...reserved.matchAll(/"([^"]+)"/g)].map((match) => match[1]).sort();
    expect(hostKeys).toHaveLength(7);
    expect(
      STORED_ITEMS.filter((item) => item.place === "host credential")
        .map((item) => item.name)
        .sort(),
    ).toEqual(hostKeys);
  });

  it("lists every file the host keeps in its data folder", () => {
    const files = nativeSources(join(root, "native/src"))
      .flatMap((path) =>
        [...readFileSync(path, "utf8").matchAll(/\bdata(?:_folder)?\.path \/ "([^"]+)"/g)].map((match) => match[1]),
      )
      .sort();
    expect(files.length).toBeGreaterThan(1);
    expect([...new Set(files)]).toEqual(
      STORED_ITEMS.filter((item) => item.place === "host file")
        .map((item) => item.name)
        .sort(),
    );
  });

  it("says how everything outside local storage is cleared", () => {
    expect(STORED_ITEMS.filter((item) => (item.place === "local storage") === (item.clearing !== undefined))).toEqual(
      [],
    );
  });
});

describe("clearing by lifetime", () => {
  let host: FakeHost;
  beforeAll(() => {
    host = installFakeHost();
  });

  // Every kind of ending and which lifetimes it takes with it.
  it.each([
    ["sign-out", ["session", "account", "matters"]],
    ["deleting the account", ["session", "account", "matters", "until deletion"]],
    ["another account signing in", ["account", "matters"]],
    ["turning the history off", ["matters"]],
  ] as [string, Lifetime[]][])("%s clears exactly what lives that long", async (_, lifetimes) => {
    host.posted.length = 0;
    const { forgetStored } = await import("../../src/home/account_data");
    localStorage.clear();
    for (const item of STORED_ITEMS) if (item.place === "local storage") localStorage.setItem(item.name, "x");
    await forgetStored(lifetimes);
    const left = STORED_ITEMS.filter(
      (item) => item.place === "local storage" && localStorage.getItem(item.name) !== null,
    );
    expect(left.map((item) => item.lifetime).filter((lifetime) => lifetimes.includes(lifetime))).toEqual([]);
    expect(left.map((item) => item.name).sort()).toEqual(
      STORED_ITEMS.filter((item) => item.place === "local storage" && !lifetimes.includes(item.lifetime))
        .map((item) => item.name)
        .sort(),
    );
    const commands = new Set(host.posted.map((call) => call.cmd));
    const cleared = new Set(
      STORED_ITEMS.filter((item) => lifetimes.includes(item.lifetime)).map((item) => item.clearing),
    );
    expect(commands.has("matters_clear")).toBe(cleared.has("matters"));
    expect(commands.has("clear_own_key")).toBe(cleared.has("own key"));
    expect(commands.has("clear_courtlistener_token")).toBe(cleared.has("case law token"));
  });
});
