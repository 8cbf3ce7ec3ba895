// How long reading a review takes on answers built to make a pattern
// backtrack: a heading followed by thousands of spaces, a bold lead left
// open, a long run of bullets. The earlier heading pattern is timed beside
// the parser on the smallest input for the ratio. Printed, never asserted:
//
//   scripts/bench-review-parser
import { bench, describe } from "vitest";
import { parseReview } from "../src/review/review_parser";

const EARLIER_HEADING = /^#{1,4}\s+(.+?)\s*#*\s*$/;

const spaced = (spaces: number) => `## Must fix${" ".repeat(spaces)}x\n- **Cap** missing [p2]`;
const inputs: [string, string][] = [
  ["a heading and 2,500 spaces", spaced(2500)],
  ["a heading and 4,000 spaces", spaced(4000)],
  ["a heading and 40,000 spaces", spaced(40000)],
  ["an open bold lead and 40,000 spaces", `## Against your playbook\n- **Off${" ".repeat(40000)}x`],
  [
    "5,000 bullets with citations",
    `## Must fix\n${Array.from({ length: 5000 }, (_, i) => `- **Issue ${i}** — see [p${i}, p${i + 1}] and ¶${i}`).join("\n")}`,
  ],
  ["200,000 characters of one line", `## Worth noting\n- ${"word ".repeat(40000)}`],
];

describe("reading a review", () => {
  for (const [name, markdown] of inputs) {
    bench(`parseReview: ${name}`, () => {
      parseReview(markdown);
    });
  }
  bench(
    "the earlier heading pattern: a heading and 2,500 spaces",
    () => {
      EARLIER_HEADING.test(spaced(2500).split("\n")[0] as string);
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
