// A learned playbook is saved in the checklist form every review and
// redline reads: a heading per topic and, under it, the usual position, the
// acceptable fallback and what never to accept, each ending with its source.
// The counsel's answer is put in that form here rather than trusted to be in
// it: a missing bullet is written as "None shown.", a line without a source is
// marked so the lawyer knows to check it, and what stands before the first
// topic (a title, "Here is the playbook for the Discloser") is dropped.

export const LABELS = ["Usual position", "Acceptable fallback", "Never accept"] as const;
export const NO_SOURCE = "no source given";
export const NOT_IN_EXAMPLES = "source not in the examples";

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
  // Lines citing an example that was not given, or a clause or paragraph its
  // example does not have, marked so.
  unmatched: number;
}

// The labels each example's paragraphs (and the user's changes to it) carry,
// in the examples' order: what a source may cite.
export type ExampleLabels = readonly ReadonlySet<string>[];

const SOURCE_GROUP = /[([]([^()[\]]*)[)\]]/g;
const CITED_EXAMPLES = /\b(?:exs?\.?|examples?)\s*(\d+(?:\s*(?:,|and|&|–|-|to)\s*\d+)*)/i;

function citedLabel(rest: string): string | null {
  const page = /\bp\.\s*(\d+)\s*¶\s*(\d+)/i.exec(rest);
  if (page) return `p. ${page[1]} ¶${page[2]}`;
  const clause = /\b(?:cl\.|clause)\s*([0-9A-Za-z.()]+)/i.exec(rest);
  if (clause) return `cl. ${(clause[1] ?? "").replace(/\.$/, "")}`;
  const paragraph = /¶\s*(\d+)/.exec(rest);
  return paragraph ? `¶${paragraph[1]}` : null;
}

// "cl. 2.1(a)" is the example's "cl. (a)" with its ancestors written in.
function holds(labels: ReadonlySet<string> | undefined, label: string): boolean {
  if (!labels) return false;
  const item = /(\([0-9A-Za-z]+\))$/.exec(label)?.[1];
  return labels.has(label) || (item !== undefined && labels.has(`cl. ${item}`));
}

// Whether a line cites what the examples do not hold: an example past the
// last one given, or a clause its example does not have. A model can make
// up a source, or copy one an example's text wrote to look like a source.
function citesWhatIsNotThere(line: string, examples: ExampleLabels): boolean {
  for (const group of line.matchAll(SOURCE_GROUP)) {
    for (const part of (group[1] ?? "").split(";")) {
      const cited = CITED_EXAMPLES.exec(part);
      if (!cited) continue;
      const numbers = (cited[1] ?? "").match(/\d+/g)?.map(Number) ?? [];
      if (numbers.some((n) => n < 1 || n > examples.length)) return true;
      const label = citedLabel(part.slice((cited.index ?? 0) + cited[0].length));
      if (numbers.length === 1 && label && !holds(examples[(numbers[0] ?? 1) - 1], label)) return true;
    }
  }
  return false;
}

interface Topic {
  heading: string;
  lines: string[];
}

// A topic written as a bold line of its own ("**Term**", "**2. Governing
// law:**") rather than a heading: the title, or null. A position label in
// bold is not one.
const BOLD_TITLE = /^\s{0,3}\*\*([^*]+?):?\*\*:?\s*$/;

export function boldTitle(line: string): string | null {
  const title = BOLD_TITLE.exec(line)?.[1]?.trim().replace(/:$/, "");
  if (!title || labelOf(line) !== null) return null;
  return title;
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
    const heading = HEADING.exec(line)?.[2] ?? boldTitle(line);
    if (heading) {
      topics.push({ heading: `## ${heading.trim()}`, lines: [] });
      continue;
    }
    topics.at(-1)?.lines.push(line.trimEnd());
  }
  // A heading with no position under it is a title or a group, not a topic.
  return topics.filter((topic) => topic.lines.some((line) => labelOf(line) !== null));
}

export function checkedForm(answer: string, examples: ExampleLabels | null = null): FormCheck {
  let unsourced = 0;
  let filled = 0;
  let unmatched = 0;
  const sourced = (line: string): string => {
    if (!examples || !citesWhatIsNotThere(line, examples)) return line;
    unmatched += 1;
    return `${line} (${NOT_IN_EXAMPLES})`;
  };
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
        if (hasSource(line)) return sourced(line);
        unsourced += 1;
        return `${line} (${NO_SOURCE})`;
      }
      seen.add(label);
      // Each position in the one form the editor and the reviews read.
      const rest = line.slice(LABEL_LINE.exec(line)?.[0].length ?? 0).trim();
      line = `- **${label}:** ${rest}`.trimEnd();
      underBare = !rest;
      if (underBare && NESTED_ITEM.test(topic.lines[at + 1] ?? "")) return line;
      if (hasSource(line)) return sourced(line);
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
  return { positions: blocks.join("\n\n").trim(), topics: blocks.length, unsourced, filled, unmatched };
}
