// How long reading a review takes on answers built to make a pattern
// backtrack: a heading followed by thousands of spaces, a bold lead left
// open, a long run of bullets. The earlier heading pattern is timed beside
// the parser on the smallest input for the ratio. The same answers are also
// read as they stream, in pieces of 16 characters, to set against reading
// each whole: once with no view asked, once with a view after every piece
// (the screen asks for one at most once a frame). Printed, never asserted:
//
//   scripts/bench-review-parser
import { bench, describe } from "vitest";
import { parseReview } from "../src/review/review_parser";
import { StreamedReview } from "../src/review/review_stream";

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

const bullets = (count: number) =>
  `## Must fix\n${Array.from({ length: count }, (_, i) => `- **Issue ${i}** — see [p${i}, p${i + 1}] and ¶${i}`).join("\n")}`;
const streamed: [string, string][] = [
  ["5,000 bullets with citations", bullets(5000)],
  ["10,000 bullets with citations", bullets(10000)],
  ["200,000 characters of one line", `## Worth noting\n- ${"word ".repeat(40000)}`],
  ["one issue of 20,000 lines", `## Must fix\n- **Cap**\n${"  more of it\n".repeat(20000)}`],
];

function stream(markdown: string, views: boolean): void {
  const reader = new StreamedReview();
  for (let at = 0; at < markdown.length; at += 16) {
    if (reader.add(markdown.slice(at, at + 16)) && views) reader.view();
  }
  reader.end();
}

describe("reading a review as it streams", () => {
  for (const [name, markdown] of streamed) {
    bench(`parseReview, whole: ${name}`, () => {
      parseReview(markdown);
    });
    bench(`streamed, no view: ${name}`, () => {
      stream(markdown, false);
    });
    bench(`streamed, a view a piece: ${name}`, () => {
      stream(markdown, true);
    });
  }
});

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
