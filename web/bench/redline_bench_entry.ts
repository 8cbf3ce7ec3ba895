// Runs inside the page: the word-level display diffs the redline screen
// draws on every click, timed by the page's own clock.
import { DIFF_CELL_LIMIT, displayDiffHtml } from "../src/redline/core/display_diff";

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;
}

const clause =
  "The Supplier shall indemnify, defend and hold harmless the Customer and its Affiliates from and against any and all Losses arising out of or relating to any breach of this Agreement by the Supplier.";

// A paragraph of about `words` words and the counsel's rewrite of it, with
// every seventh word changed. Each round's texts are new, so no drawing is
// taken from the screen's memory of earlier ones.
function pair(words: number, round: number): [string, string] {
  const before = `${round}. ${Array.from({ length: words }, (_, i) => clause.split(" ")[i % 34]).join(" ")}`;
  const after = before
    .split(" ")
    .map((word, i) => (i % 7 === 3 ? `${word}-revised` : word))
    .join(" ");
  return [before, after];
}

function timed(work: (round: number) => void): number {
  const rounds: number[] = [];
  for (let round = 0; round < 7; round++) {
    const started = performance.now();
    work(round);
    rounds.push(performance.now() - started);
  }
  return median(rounds);
}

export function run(): {
  largestCells: number;
  largestMs: number;
  screenChanges: number;
  firstMs: number;
  againMs: number;
} {
  // Just inside the limit: the largest comparison the screen ever builds.
  // The round's number adds a word.
  const words = Math.floor(Math.sqrt(DIFF_CELL_LIMIT) / 2) - 1;
  const tokens = pair(words, 0)[0].split(/\s+/).length * 2 - 1;
  const largestMs = timed((round) => displayDiffHtml(...pair(words, round)));
  // A long contract's redline: 100 changed clauses of 120 words each, drawn
  // the first time and then again, as after a click on one switch.
  const changes = (round: number) => Array.from({ length: 100 }, (_, k) => pair(120, round * 100 + k));
  const firstMs = timed((round) => changes(round).forEach(([b, a]) => displayDiffHtml(b, a)));
  const again = changes(99);
  again.forEach(([b, a]) => displayDiffHtml(b, a));
  const againMs = timed(() => again.forEach(([b, a]) => displayDiffHtml(b, a)));
  return { largestCells: tokens * tokens, largestMs, screenChanges: 100, firstMs, againMs };
}
