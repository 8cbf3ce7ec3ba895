// The web client's folders depend one way: each layer names the layers it may
// import, and nothing else, so a newcomer can read the client from the bottom
// up and a feature's pure rules can sit low while its screen sits high.
//
// A module's layer is the innermost folder of its path that is a key here
// ("redline/core/proposals.ts" is in "redline/core"); "." holds only the
// modules directly in src. A module in a folder no key covers fails, so a new
// folder is placed on purpose rather than by accident.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { expect, it } from "vitest";

const MAY_IMPORT: Record<string, readonly string[]> = {
  platform: [],
  shell: ["platform"],
  // The account service client is low because the model transports ask it
  // for the session; its screens need nothing above the shell.
  account: ["platform", "shell"],
  document: ["platform", "recognition/core", "shell"],
  context: ["document", "shell"],
  models: ["account", "platform", "shell"],
  // Citations are read the same way in a review as in any answer.
  review: ["models", "shell"],
  matters: ["document", "models", "platform", "research/core", "review", "shell"],
  // The receipt sheet says what a request cost as the cost meter priced it.
  answer: ["document", "matters", "models", "review", "shell"],
  // Word and PDF exports are built from the answer's blocks.
  export: ["answer", "shell"],
  // Cover notes are written in the user's style.
  tasks: ["document", "models", "shell", "style/core"],
  // The redline's rules (proposals, the assessment, rewording, the display
  // diff, the Word file) need none of the screens or the cover notes.
  "redline/core": ["document", "export", "matters", "models", "platform", "review", "shell"],
  // The screens hand the cover notes the changes they show.
  "redline/screen": ["answer", "document", "matters", "redline/core", "shell", "tasks"],
  ask: [
    "answer",
    "context",
    "document",
    "export",
    "matters",
    "models",
    "platform",
    "playbooks/core",
    "playbooks/screen",
    "project/core",
    "redline/core",
    "redline/screen",
    "research/screen",
    "review",
    "shell",
    "style/core",
    "style/screen",
    "tasks",
  ],
  home: [
    "account",
    // The side and law lines name a paragraph as the answers do.
    "answer",
    "ask",
    "context",
    "document",
    "matters",
    "platform",
    "playbooks/core",
    "playbooks/screen",
    "project/core",
    "project/screen",
    "redline/screen",
    "research/screen",
    "shell",
    "style/core",
    "style/screen",
    "tasks",
  ],
  // Signing out and deleting the account end the account's time here and
  // go back to home.
  settings: [
    "account",
    "context",
    "export",
    "home",
    "matters",
    "models",
    "platform",
    "playbooks/screen",
    "research/core",
    "research/screen",
    "shell",
  ],
  ".": [
    "account",
    "answer",
    "ask",
    "home",
    "matters",
    "platform",
    "playbooks/screen",
    "project/screen",
    "recognition/screen",
    "redline/screen",
    "research/screen",
    "settings",
    "shell",
    "style/screen",
    "tasks",
  ],

  // Reading scanned pages: the reading runs below the document reader, the
  // control that stops it is wired at start.
  "recognition/core": ["platform", "shell"],
  "recognition/screen": ["recognition/core", "shell"],

  // Case law: the citation rules are kept with a thread, so they sit below the
  // matters; the screens write a check's result into the thread it began for.
  "research/core": ["platform", "shell"],
  "research/screen": ["matters", "platform", "research/core", "shell"],

  // Playbooks: their rules feed the prompts the ask flow builds, and read the
  // document types; the screens sit high like the redline's.
  // A long example is read by its sections, as a review cuts them.
  "playbooks/core": ["context", "document", "models", "platform", "review", "shell"],
  "playbooks/screen": [
    "answer",
    "context",
    "document",
    "matters",
    "models",
    "platform",
    "playbooks/core",
    "shell",
    "style/core",
  ],

  // Writing style, routines and offers: their rules read the practice state
  // and what the playbooks learned; the offer shares the playbooks' card.
  "style/core": ["context", "platform", "playbooks/core", "shell"],
  "style/screen": ["matters", "platform", "playbooks/screen", "shell", "style/core"],
  // The project card's rules read the threads, the document types and the
  // saved playbooks; its screen reads files and starts playbook learning.
  "project/core": ["context", "document", "matters", "platform", "playbooks/core", "shell"],
  "project/screen": [
    "context",
    "document",
    "matters",
    "platform",
    "playbooks/core",
    "playbooks/screen",
    "project/core",
    "shell",
  ],
};

const src = resolve(import.meta.dirname, "../src");

function modules(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? modules(path) : path.endsWith(".ts") ? [path] : [];
  });
}

function layerOf(path: string): string | undefined {
  const folder = relative(src, dirname(path));
  if (folder === "") return ".";
  const parts = folder.split("/");
  for (let depth = parts.length; depth > 0; depth--) {
    const candidate = parts.slice(0, depth).join("/");
    if (candidate in MAY_IMPORT) return candidate;
  }
  return undefined;
}

// A way from `layer` through the map back to itself, if there is one.
function wayBack(layer: string): string[] | undefined {
  const seen = new Set<string>();
  const walk = (at: string, way: readonly string[]): string[] | undefined => {
    for (const next of MAY_IMPORT[at] ?? []) {
      if (next === layer) return [...way, next];
      if (seen.has(next)) continue;
      seen.add(next);
      const found = walk(next, [...way, next]);
      if (found) return found;
    }
    return undefined;
  };
  return walk(layer, [layer]);
}

it("names only layers the map holds", () => {
  const unknown = Object.entries(MAY_IMPORT).flatMap(([layer, targets]) =>
    targets.filter((target) => !(target in MAY_IMPORT)).map((target) => `${layer} -> ${target}`),
  );
  expect(unknown).toEqual([]);
});

it("has no cycle", () => {
  const cycles = Object.keys(MAY_IMPORT).flatMap((layer) => wayBack(layer)?.join(" -> ") ?? []);
  expect(cycles).toEqual([]);
});

it("places every module in a layer and imports only the layers its layer may import", () => {
  const unplaced: string[] = [];
  const forbidden: string[] = [];
  for (const path of modules(src)) {
    const from = layerOf(path);
    if (from === undefined) {
      unplaced.push(relative(src, path));
      continue;
    }
    for (const [, target] of readFileSync(path, "utf8").matchAll(/(?:from|import)\s*\(?\s*"(\.{1,2}\/[^"]+)"/g)) {
      const to = layerOf(resolve(dirname(path), target as string));
      if (to !== from && !(to !== undefined && MAY_IMPORT[from]?.includes(to))) {
        forbidden.push(`${relative(src, path)} (${from}) -> ${target} (${to ?? "no layer"})`);
      }
    }
  }
  expect({ unplaced, forbidden }).toEqual({ unplaced: [], forbidden: [] });
});
