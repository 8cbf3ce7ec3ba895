// A learned playbook is saved in the checklist form every review and
// redline reads: a heading per topic and, under it, the usual position, the
// acceptable fallback and what never to accept, each ending with its source.
// The counsel's answer is put in that form here rather than trusted to be in
// it: a missing bullet is written as "None shown.", a line without a source is
// marked so the lawyer knows to check it, and what stands before the first
// topic (a title, "Here is the playbook for the Discloser") is dropped.

export const LABELS = ["Usual position", "Acceptable fallback", "Never accept"] as const;
export const NO_SOURCE = "no source given";

const HEADING = /^\s{0,3}(#{1,4})\s+(\S.*)$/;
const LABEL_LINE =
  /^\s{0,3}(?:[-*•]\s+)?(?:\*\*)?(usual position|acceptable fallback|never accept)\s*(?::\s*\*\*|\*\*\s*:|:)/i;
// "(Ex. 2, cl. 9.1)", "(Example 1, ¶12)", "(inferred from Ex. 1, cl. 4)",
// "(no example)".
// "(Exs. 1, 2, cl. 4)" and "(Examples 1 and 3)" name several.
const SOURCE = /[([][^()[\]]*\b(?:exs?\.?|examples?)\s*\d+[^()[\]]*[)\]]|\(no example\)/i;
// An item nested under a position ("Never accept:" and under it "  - …").
const NESTED_ITEM = /^\s{2,}[-*•]\s+\S/;

export interface FormCheck {
  positions: string;
  // Topics kept, and the position lines marked as naming no source.
  topics: number;
  unsourced: number;
  // Bullets the answer left out, written as "None shown.".
  filled: number;
}

interface Topic {
  heading: string;
  lines: string[];
}

function labelOf(line: string): (typeof LABELS)[number] | null {
  const found = LABEL_LINE.exec(line)?.[1]?.toLowerCase();
  return LABELS.find((label) => label.toLowerCase() === found) ?? null;
}

export function hasSource(line: string): boolean {
  return SOURCE.test(line);
}

function topicsOf(text: string): Topic[] {
  const topics: Topic[] = [];
  for (const line of text.split(/\r?\n/)) {
    const heading = HEADING.exec(line);
    if (heading) {
      topics.push({ heading: `## ${(heading[2] ?? "").trim()}`, lines: [] });
      continue;
    }
    topics.at(-1)?.lines.push(line.trimEnd());
  }
  // A heading with no position under it is a title or a group, not a topic.
  return topics.filter((topic) => topic.lines.some((line) => labelOf(line) !== null));
}

export function checkedForm(answer: string): FormCheck {
  let unsourced = 0;
  let filled = 0;
  const blocks = topicsOf(answer).map((topic) => {
    const seen = new Set<string>();
    // Under a bare "Never accept:" the nested items are the positions, each
    // checked for its own source.
    let underBare = false;
    const lines = topic.lines.map((written, at) => {
      let line = written;
      const label = labelOf(line);
      if (!label) {
        if (!underBare || !NESTED_ITEM.test(line)) {
          if (line.trim()) underBare = false;
          return line;
        }
        if (hasSource(line)) return line;
        unsourced += 1;
        return `${line} (${NO_SOURCE})`;
      }
      seen.add(label);
      // Each position in the one form the editor and the reviews read.
      const rest = line.slice(LABEL_LINE.exec(line)?.[0].length ?? 0).trim();
      line = `- **${label}:** ${rest}`.trimEnd();
      underBare = !rest;
      if (hasSource(line) || (underBare && NESTED_ITEM.test(topic.lines[at + 1] ?? ""))) return line;
      unsourced += 1;
      return `${line} (${NO_SOURCE})`;
    });
    while (lines.length && !lines.at(-1)?.trim()) lines.pop();
    while (lines.length && !lines[0]?.trim()) lines.shift();
    // A missing position goes in its place among the three, so every topic
    // reads usual position, fallback, never accept.
    LABELS.forEach((label, order) => {
      if (seen.has(label)) return;
      filled += 1;
      const later = lines.findIndex((line) => {
        const found = labelOf(line);
        return found !== null && LABELS.indexOf(found) > order;
      });
      const missing = `- **${label}:** None shown. (no example)`;
      if (later < 0) lines.push(missing);
      else lines.splice(later, 0, missing);
    });
    return [topic.heading, ...lines].join("\n");
  });
  return { positions: blocks.join("\n\n").trim(), topics: blocks.length, unsourced, filled };
}
