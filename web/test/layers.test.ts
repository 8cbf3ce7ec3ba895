// The web client's folders depend one way: each module imports only from its
// own folder and the folders before it, so a newcomer can read the client
// from the bottom up.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { expect, it } from "vitest";

const LAYERS = [
  "platform",
  "shell",
  "recognition/core",
  "account",
  "document",
  "context",
  "models",
  "review",
  "matters",
  "answer",
  "export",
  "tasks",
  "redline",
  "ask",
  "home",
  "recognition/screen",
  "settings",
  ".",
];
const src = resolve(import.meta.dirname, "../src");

function modules(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? modules(path) : path.endsWith(".ts") ? [path] : [];
  });
}

// The innermost folder that is a layer: a feature's core and screen sit apart.
function layerOf(path: string): string {
  const parts = relative(src, dirname(path)).split("/");
  for (let n = parts.length; n > 0; n--) {
    const folder = parts.slice(0, n).join("/");
    if (LAYERS.includes(folder)) return folder;
  }
  return parts[0] === "" ? "." : (parts[0] ?? ".");
}

it("imports go only to the same folder or an earlier one", () => {
  const upward: string[] = [];
  for (const path of modules(src)) {
    const from = layerOf(path);
    expect(LAYERS, `${relative(src, path)} is in a folder the layer list does not name`).toContain(from);
    for (const [, target] of readFileSync(path, "utf8").matchAll(/(?:from|import)\s*\(?\s*"(\.{1,2}\/[^"]+)"/g)) {
      const to = layerOf(resolve(dirname(path), target as string));
      if (LAYERS.indexOf(to) > LAYERS.indexOf(from)) upward.push(`${relative(src, path)} -> ${target}`);
    }
  }
  expect(upward).toEqual([]);
});
