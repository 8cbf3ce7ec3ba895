// The list of what screens hold of an account is the one way that data ends
// with the account: a module that keeps state of its own either registers it
// there or is named here with the reason it holds none of an account's
// data. A new screen that keeps a search, a draft or an offer fails here
// until it says which.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const src = resolve(import.meta.dirname, "../../src");

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? sources(path) : path.endsWith(".ts") ? [path] : [];
  });
}

// Module-level state: a variable, or a collection that starts empty and is
// filled as the page runs (a fixed list is no state).
const KEEPS_STATE = /^(?:let |const \w+ = new (?:Map|Set|WeakMap|WeakSet)(?:<.*>)?\(\))/m;

const HOLDS_NO_ACCOUNT_DATA: Record<string, string> = {
  "account/consent_screen.ts": "what to do after signing; the consent record is stored data",
  "account/service.ts": "the account library's client",
  "account/sign_in.ts":
    "the sign-in form's mode, the address a code went to, and the name typed at sign-up, kept for that address only",
  "account/two_step_code.ts": "what to do after the code, before the account's time",
  "answer/answer_blocks.ts": "a counter for list ids",
  "answer/thread_view.ts": "which thread's pane is drawn; the threads go with the account",
  "home/home.ts": "the file read in progress, stopped with the account's work",
  "matters/history.ts": "the queue of saves, bound to its account by the history itself",
  "matters/threads.ts": "the thread ids; the threads are emptied when the account's time ends",
  "models/run_control.ts": "the run in progress, stopped with the account's work",
  "recognition/core/page_reading.ts": "readings in progress and their listeners",
  "redline/core/display_diff.ts": "markup keyed by the two texts drawn: it answers only for texts the caller holds",
  "research/core/courtlistener.ts": "the relay's origin, and the connection asked once per account's time",
  "research/screen/answer_citations.ts": "turns being checked now, held weakly",
  "shell/clause_refs.ts": "clause references keyed weakly by the paragraph lists drawn: they go with the lists",
  "shell/markup.ts": "the app's own literal markup, worded once per call site",
  "shell/screens.ts": "which screen shows",
  "shell/overlays.ts": "the control focus returns to when an overlay closes",
  "shell/window_title.ts": "the name in the title bar, named again on every screen shown (none on signing in)",
  "shell/work_ticket.ts": "the account's epoch and the views' openings",
};

const modules = sources(src).map((path) => ({ name: relative(src, path), text: readFileSync(path, "utf8") }));

describe("the list of what screens hold", () => {
  it("names every module that keeps state: registered with the account's end, or holding none of its data", () => {
    const unaccounted = modules
      .filter((module) => KEEPS_STATE.test(module.text))
      .filter((module) => !module.text.includes("holdsAccountData(") && !(module.name in HOLDS_NO_ACCOUNT_DATA))
      .map((module) => module.name);
    expect(unaccounted).toEqual([]);
  });

  it("keeps no stale reason for a module that no longer keeps state or now registers", () => {
    const stale = Object.keys(HOLDS_NO_ACCOUNT_DATA).filter((name) => {
      const module = modules.find((entry) => entry.name === name);
      return !module || !KEEPS_STATE.test(module.text) || module.text.includes("holdsAccountData(");
    });
    expect(stale).toEqual([]);
  });
});
