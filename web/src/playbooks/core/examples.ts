// What a playbook is learned from, as the learning prompt shows it: for each
// example, the side the user acted for, what kind of paper it is (the user's
// own, or the other side's draft they only reviewed), what the user did with
// it (the redline changes they kept, their answers to the other side's
// changes) and its text, each paragraph under the label a position can cite.
//
// A long example is read across its whole length: its share of the budget is
// spread over its top-level sections, each keeping its heading and opening,
// so limitation of liability and governing law near the end reach the
// counsel as well as the definitions at the start.
import type { Party } from "../../document/party";
import { topLevelIds } from "../../review/sectioning";
import { pieceOfLabel } from "../../shell/clause_refs";

export interface SourceParagraph {
  id: string;
  text: string;
  // The clause number Word shows for it ("9.1", "(a)"), when it has one.
  number?: string | null;
  style?: string | null;
}

// A redline change the user kept: its final wording and margin note.
export interface KeptChange {
  id: string;
  number?: string | null;
  text: string;
  note: string;
}

// The user's answer to one of the other side's tracked changes.
export interface ChangeAnswer {
  id: string;
  number?: string | null;
  answer: "rejected" | "countered";
  // Their change as it came, and what the user answered with (the
  // paragraph as it stood before, or the user's counter wording).
  theirs: string;
  text: string;
}

export interface LearningDocument {
  name: string;
  paragraphs: SourceParagraph[];
  // "own": an agreement the user signed or their own form (a file they gave
  // the teaching screen); "reviewed": a document opened here, usually the
  // other side's draft, whose text shows only the topics it raises.
  origin: "own" | "reviewed";
  // The party the user acted for, as the user chose it; null when not said.
  side: Party | null;
  // The parties the document names, for the user to choose the side from.
  parties: Party[];
  kept: KeptChange[];
  answers: ChangeAnswer[];
}

// A document's paragraphs as an example keeps them: the blank ones left out,
// the clause number and style kept for citing and for finding its sections.
export function sourceParagraphs(
  paragraphs: readonly { id: string; text: string; number?: string | null; style?: string | null }[],
): SourceParagraph[] {
  return paragraphs
    .filter((paragraph) => paragraph.text.trim())
    .map((paragraph) => ({
      id: paragraph.id,
      text: paragraph.text,
      number: paragraph.number ?? null,
      style: paragraph.style ?? null,
    }));
}

// An agreement the user signed or their own form, given as text: a
// paragraph per line.
export function ownExample(name: string, text: string, side: Party | null = null): LearningDocument {
  const paragraphs = text
    .split(/\r?\n/)
    .map((line, index) => ({ id: `p${index + 1}`, text: line }))
    .filter((paragraph) => paragraph.text.trim());
  return { name, paragraphs, origin: "own", side, parties: [], kept: [], answers: [] };
}

// The label a position cites a paragraph by: its clause number where the
// Word engine gives one, else its paragraph number.
export function sourceLabel(paragraph: Pick<SourceParagraph, "id" | "number">): string {
  // "9.1." and "3)" read as 9.1 and 3; "(a)" keeps its brackets.
  // A number that names no clause (markup, a line break, a bracket, a
  // crafted file's ten thousand characters) would be a line of its own in
  // the learning prompt; the ¶ names that paragraph.
  const own = typeof paragraph.number === "string" && pieceOfLabel(paragraph.number) ? paragraph.number : "";
  let number = own.trim().replace(/\.$/, "");
  if (number.endsWith(")") && !number.includes("(")) number = number.slice(0, -1);
  if (number) return `cl. ${number}`;
  const pdf = /^(?:d\d+-)?pg(\d+)-p(\d+)$/.exec(paragraph.id);
  if (pdf) return `p. ${pdf[1]} ¶${pdf[2]}`;
  const word = /^(?:d\d+-)?p(\d+)$/.exec(paragraph.id);
  return word ? `¶${word[1]}` : paragraph.id;
}

// The side as the prompt names it: the defined role, with the name only
// when the document gives no role.
export function sideName(side: Party | null): string | null {
  if (!side) return null;
  return side.role ? `the ${side.role}` : side.name;
}

// The side a playbook stores: the contracts' defined role, never a client's
// name.
export function sideRole(side: Party | null): string | null {
  return side?.role?.trim() || null;
}

export interface Coverage {
  name: string;
  // Characters of the example's text, and of it that reach the prompt.
  chars: number;
  included: number;
  // Top-level sections (or, without headings, blocks of paragraphs), and
  // how many of them reach the prompt with at least their opening.
  sections: number;
  sectionsReached: number;
  // How far into the text the last included character lies (0..1).
  reach: number;
}

const GAP = "[…]";
// Without headings a long text is cut into this many blocks instead.
const BLOCKS = 12;

// One line of the prompt per paragraph, whatever line breaks it holds: a
// paragraph's own "## Liability cap" or "--- Example 3 ---" on a line of its
// own would read as the prompt's heading or example.
function oneLine(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

// A paragraph longer than this reaches the prompt in pieces, cut between
// sentences and each under the paragraph's label, so an agreement that came
// as one paragraph (a text PDF read as one block) is still read across its
// length rather than only from its head.
const PIECE = 2000;

function pieces(text: string): string[] {
  if (text.length <= PIECE) return [text];
  const parts: string[] = [];
  let piece = "";
  for (const sentence of text.split(/(?<=[.;:!?])\s+/)) {
    for (let from = 0; from < sentence.length;) {
      let words = sentence.slice(from, from + PIECE);
      if (from + PIECE < sentence.length) words = words.replace(/\s+\S*$/, "") || words;
      from += words.length;
      const joined = piece ? `${piece} ${words.trim()}` : words.trim();
      if (joined.length <= PIECE) piece = joined;
      else {
        parts.push(piece);
        piece = words.trim();
      }
    }
  }
  if (piece) parts.push(piece);
  return parts;
}

function linesOf(paragraph: SourceParagraph): string[] {
  const label = sourceLabel(paragraph);
  return pieces(oneLine(paragraph.text)).map((piece) => `[${label}] ${piece}`);
}

// The example's lines grouped by top-level section.
function sectionsOf(paragraphs: readonly SourceParagraph[]): string[][] {
  const present = paragraphs.filter((paragraph) => paragraph.text.trim());
  const tops = topLevelIds(present);
  const sections: string[][] = [];
  for (const paragraph of present) {
    if (tops.has(paragraph.id) || !sections.length) sections.push([]);
    (sections.at(-1) as string[]).push(...linesOf(paragraph));
  }
  if (sections.length >= 4) return sections;
  const lines = present.flatMap(linesOf);
  const size = Math.ceil(lines.join("\n").length / BLOCKS);
  const blocks: string[][] = [];
  let used = Infinity;
  for (const text of lines) {
    if (used >= size) {
      blocks.push([]);
      used = 0;
    }
    (blocks.at(-1) as string[]).push(text);
    used += text.length + 1;
  }
  return blocks;
}

function joinedLength(lines: readonly string[]): number {
  return lines.reduce((sum, text) => sum + text.length, 0) + Math.max(0, lines.length - 1);
}

// The share each section may take: shared out evenly, a short section
// leaving what it does not need to the longer ones.
function sectionShares(lengths: readonly number[], budget: number): number[] {
  const order = lengths.map((length, index) => ({ length, index })).sort((a, b) => a.length - b.length);
  const shares = new Array<number>(lengths.length).fill(0);
  let remaining = budget;
  order.forEach(({ length, index }, position) => {
    const share = Math.min(length, Math.floor(remaining / (order.length - position)));
    shares[index] = share;
    remaining -= share;
  });
  return shares;
}

// What of a section is taken: its first `lines` whole lines, or, where its
// first line alone is over its share, that line cut to `cut` characters.
interface Head {
  lines: number;
  cut: number | null;
}

// The opening of a section within its share, whole lines where they fit, and
// the gap mark where something was left out.
function sectionHead(lines: readonly string[], share: number): Head {
  if (joinedLength(lines) <= share) return { lines: lines.length, cut: null };
  const room = share - GAP.length - 1;
  if (room <= 0) return { lines: 0, cut: null };
  let used = 0;
  let count = 0;
  for (const text of lines) {
    const cost = text.length + (count ? 1 : 0);
    if (used + cost > room) break;
    count += 1;
    used += cost;
  }
  return count ? { lines: count, cut: null } : { lines: 1, cut: room };
}

function headText(lines: readonly string[], head: Head): { text: string; included: number } {
  if (!head.lines) return { text: "", included: 0 };
  const taken = lines.slice(0, head.lines);
  if (head.cut !== null) taken[0] = (taken[0] ?? "").slice(0, head.cut);
  const included = joinedLength(taken);
  const whole = head.cut === null && head.lines === lines.length;
  return { text: whole ? taken.join("\n") : `${taken.join("\n")}\n${GAP}`, included };
}

function headLength(lines: readonly string[], head: Head): number {
  return headText(lines, head).text.length;
}

// What the even shares left unused (a section whose next line did not fit
// its share) goes, a whole line at a time and section by section in turn, to
// the sections that were cut: an example of thousands of short sections
// otherwise reaches the counsel as headings alone with most of its budget
// unspent.
function spreadLeftover(sections: readonly string[][], taken: Head[], budget: number): void {
  const partsLength = () => {
    const shown = taken.filter((head) => head.lines > 0).length;
    return (
      taken.reduce((sum, head, index) => sum + headLength(sections[index] ?? [], head), 0) + Math.max(0, shown - 1)
    );
  };
  let left = budget - partsLength();
  let grew = true;
  while (grew && left > 0) {
    grew = false;
    taken.forEach((head, index) => {
      const lines = sections[index] ?? [];
      if (head.cut !== null || head.lines >= lines.length) return;
      // The line and its break (or, for a section not shown yet, the break
      // before it); the gap mark is added with a first line and goes once
      // the section is whole.
      const next = { lines: head.lines + 1, cut: null };
      const whole = next.lines === lines.length;
      const mark = GAP.length + 1;
      const cost = (lines[head.lines]?.length ?? 0) + 1 + (head.lines ? (whole ? -mark : 0) : whole ? 0 : mark);
      if (cost > left) return;
      taken[index] = next;
      left -= cost;
      grew = true;
    });
  }
}

// The example's text within `budget` characters, read across its whole
// length, and what of it got there.
export function exampleText(
  document: Pick<LearningDocument, "name" | "paragraphs">,
  budget: number,
): { text: string; coverage: Coverage } {
  const sections = sectionsOf(document.paragraphs);
  const lengths = sections.map(joinedLength);
  const chars = joinedLength(sections.flat());
  if (chars <= budget) {
    const text = sections.flat().join("\n");
    return {
      text,
      coverage: {
        name: document.name,
        chars,
        included: chars,
        sections: sections.length,
        sectionsReached: sections.length,
        reach: 1,
      },
    };
  }
  // Each section's line break before it is counted in its share.
  const shares = sectionShares(
    lengths.map((length) => length + 1),
    budget,
  ).map((share) => share - 1);
  const taken = sections.map((lines, index) => sectionHead(lines, shares[index] ?? 0));
  spreadLeftover(sections, taken, budget);
  const parts: string[] = [];
  let included = 0;
  let reached = 0;
  let lastAt = 0;
  let offset = 0;
  sections.forEach((lines, index) => {
    const head = headText(lines, taken[index] as Head);
    if (head.text) {
      parts.push(head.text);
      included += head.included;
      reached += 1;
      lastAt = offset + head.included;
    }
    offset += (lengths[index] ?? 0) + 1;
  });
  return {
    text: parts.join("\n"),
    coverage: {
      name: document.name,
      chars,
      included,
      sections: sections.length,
      sectionsReached: reached,
      reach: chars ? Math.min(1, lastAt / chars) : 1,
    },
  };
}

function quoted(text: string): string {
  return `“${text.trim().replace(/\s+/g, " ")}”`;
}

function changeLabel(change: { id: string; number?: string | null }): string {
  return sourceLabel(change);
}

// What the user did with the example: the part of the evidence that is the
// user's own positions.
export function evidenceText(document: Pick<LearningDocument, "kept" | "answers">): string {
  const parts: string[] = [];
  if (document.kept.length)
    parts.push(
      [
        "The user's kept redline changes (their final wording and margin notes — the user's own positions):",
        ...document.kept.map(
          (change) =>
            `- ${changeLabel(change)}: ${quoted(change.text)}${change.note.trim() ? ` Margin note: ${quoted(change.note)}` : ""}`,
        ),
      ].join("\n"),
    );
  if (document.answers.length)
    parts.push(
      [
        "The user's answers to the other side's changes (the user's own positions):",
        ...document.answers.map((answer) =>
          answer.answer === "rejected"
            ? `- ${changeLabel(answer)}: rejected their change ${quoted(answer.theirs)} and kept ${quoted(answer.text)}`
            : `- ${changeLabel(answer)}: countered their change ${quoted(answer.theirs)} with ${quoted(answer.text)}`,
        ),
      ].join("\n"),
    );
  return parts.join("\n");
}

const OWN_PAPER = "What it is: an agreement the user signed or their own form — its terms show the user's positions.";
const THEIR_PAPER =
  "What it is: the other side's draft, which the user only reviewed here. Use its text only to name the topics it raises; its wording is not the user's position.";

function headerOf(document: LearningDocument, index: number): string {
  const side = sideName(document.side);
  return [
    `--- Example ${index + 1}: ${oneLine(document.name)} ---`,
    side ? `The user acted for: ${side}.` : "The user acted for: not stated.",
    document.origin === "own" ? OWN_PAPER : THEIR_PAPER,
  ].join("\n");
}

function cappedLines(text: string, cap: number): string {
  if (text.length <= cap) return text;
  const lines = text.split("\n");
  const taken: string[] = [];
  let used = 0;
  for (const entry of lines) {
    if (used + entry.length + 1 > cap - 40) break;
    taken.push(entry);
    used += entry.length + 1;
  }
  return [...taken, `[… ${lines.length - taken.length} more lines left out]`].join("\n");
}

export const TEXT_INTRO =
  'Its text (each paragraph under its label; "[…]" marks where part of a section was left out):';

export interface Examples {
  text: string;
  coverage: Coverage[];
}

// All examples within the budget. What the user did comes first and is
// never cut for the documents' text: each example's header and evidence are
// set aside, then the texts share what is left, the shortest first, each
// taking an equal share of the rest, so a short one leaves its unused share
// to the longer ones.
export function examplesText(documents: readonly LearningDocument[], budget: number): Examples {
  // What the user did takes at most half of an example's share: a redline of
  // hundreds of changes still leaves its document's text room.
  const evidenceCap = Math.floor(budget / Math.max(1, documents.length) / 2);
  const fixed = documents.map((document, index) => {
    const evidence = cappedLines(evidenceText(document), evidenceCap);
    return `${headerOf(document, index)}\n${evidence ? `${evidence}\n` : ""}${TEXT_INTRO}\n`;
  });
  const separators = Math.max(0, documents.length - 1) * 2;
  let remaining = Math.max(0, budget - fixed.reduce((sum, text) => sum + text.length, 0) - separators);
  // Shorter texts are shared out first, so what they leave goes to the
  // longer ones wherever they stand in the list.
  const lengths = documents.map((document) => exampleText(document, Infinity).coverage.chars);
  const order = documents.map((_, index) => index).sort((a, b) => (lengths[a] ?? 0) - (lengths[b] ?? 0));
  const texts = new Array<{ text: string; coverage: Coverage }>(documents.length);
  order.forEach((index, position) => {
    const example = exampleText(
      documents[index] as LearningDocument,
      Math.floor(remaining / (order.length - position)),
    );
    remaining -= example.text.length;
    texts[index] = example;
  });
  const coverage = texts.map((example) => example.coverage);
  const blocks = texts.map((example, index) => `${fixed[index]}${example.text}`);
  return { text: blocks.join("\n\n"), coverage };
}

// What a learned position may cite of each example: its paragraphs' labels
// and those of the user's changes to it.
export function exampleLabels(documents: readonly LearningDocument[]): Set<string>[] {
  return documents.map(
    (document) =>
      new Set([...document.paragraphs, ...document.kept, ...document.answers].map((entry) => sourceLabel(entry))),
  );
}

// The user's answers in a response file, as the changes screen's rows leave
// them: a rejection keeps the paragraph as it stood, a counter is the user's
// wording. Accepted changes say nothing about the user's own position.
export function theirChangeAnswers(
  rows: readonly { id: string; before: string; after: string; decision: string; counter: string }[],
): Omit<ChangeAnswer, "number">[] {
  return rows.flatMap((row): Omit<ChangeAnswer, "number">[] => {
    if (row.decision === "reject") return [{ id: row.id, answer: "rejected", theirs: row.after, text: row.before }];
    if (row.decision === "counter")
      return [{ id: row.id, answer: "countered", theirs: row.after, text: (row.counter || row.after).trim() }];
    return [];
  });
}
