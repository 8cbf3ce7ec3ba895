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
const SOURCE = /[([][^()[\]]*\b(?:ex\.?|example)\s*\d+[^()[\]]*[)\]]|\(no example\)/i;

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
    const lines = topic.lines.map((written) => {
      let line = written;
      const label = labelOf(line);
      if (!label) return line;
      seen.add(label);
      // Each position in the one form the editor and the reviews read.
      const rest = line.slice(LABEL_LINE.exec(line)?.[0].length ?? 0).trim();
      line = `- **${label}:** ${rest}`.trimEnd();
      if (hasSource(line)) return line;
      unsourced += 1;
      return `${line} (${NO_SOURCE})`;
    });
    while (lines.length && !lines.at(-1)?.trim()) lines.pop();
    while (lines.length && !lines[0]?.trim()) lines.shift();
    for (const label of LABELS) {
      if (seen.has(label)) continue;
      filled += 1;
      lines.push(`- **${label}:** None shown. (no example)`);
    }
    return [topic.heading, ...lines].join("\n");
  });
  return { positions: blocks.join("\n\n").trim(), topics: blocks.length, unsourced, filled };
}
