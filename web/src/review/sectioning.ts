// Cuts a document into sections at its own top-level headings, small enough
// for one review call each.
import { CLAUSE_NUMBERS_NOTE, documentRefs, hasClauseNumbers, paragraphLine } from "../shell/clause_refs";

export interface Paragraph {
  id: string;
  text: string;
  style?: string | null;
  number?: string | null;
}

export interface Section {
  index: number;
  paragraphIds: string[];
  body: string;
}

interface Heading {
  level: number;
  label: string;
}

const ARTICLE = /^(article|part)\s+([0-9]+|[ivxlcdm]+|[a-z])\b[.:)]?\s*/i;
const SECTION =
  /^(section|clause|schedule|exhibit|appendix|annex)\s+([0-9]+(?:\.[0-9]+)*|[ivxlcdm]+|[a-z])\b[.:)]?\s*/i;
const PARAGRAPH_SIGN = /^§+\s*([0-9]+(?:\.[0-9]+)*)\b[.:)]?\s*/;
const DOTTED_NUMBER = /^(\d+(?:\.\d+)+)[.)]?\s+/;
const NUMBER = /^(\d+)[.)]\s+/;
const PARENTHESISED_NUMBER = /^\((\d+)\)\s+/;
const PARENTHESISED_LETTER = /^\(([a-z])\)\s+|^\(([A-Z])\)\s+/;
const ROMAN = /^\(([ivxlcdm]{2,})\)\s+/i;
const HEADING_STYLE = /^heading\s*\d/i;
const CAPITALS_LINE = /^[A-Z0-9 ,&'()./-]+$/;

function dots(number: string): number {
  return number.split(".").length - 1;
}

// The heading level of a paragraph, or null for body text. `previous` is the
// label of the last paragraph classified as a heading.
export function outlineLevel(paragraph: Paragraph, previous: string | null): Heading | null {
  const text = paragraph.text.replace(/^\s+/, "");
  if (!text) return null;
  let match: RegExpMatchArray | null;
  if ((match = text.match(ARTICLE))) return { level: 0, label: match[0].trim().toLowerCase() };
  if ((match = text.match(SECTION))) return { level: 1, label: match[0].trim().toLowerCase() };
  if ((match = text.match(PARAGRAPH_SIGN))) return { level: 1 + dots(match[1] as string), label: match[1] as string };
  if ((match = text.match(DOTTED_NUMBER))) return { level: 1 + dots(match[1] as string), label: match[1] as string };
  if ((match = text.match(NUMBER))) return { level: 1, label: match[1] as string };
  if ((match = text.match(PARENTHESISED_NUMBER))) return { level: 2, label: `(${match[1]})` };
  if ((match = text.match(PARENTHESISED_LETTER))) {
    const letter = (match[1] ?? match[2] ?? "").toLowerCase();
    const label = `(${letter})`;
    const before = previous?.toLowerCase() ?? null;
    if (letter === "i") return { level: before === "(h)" ? 3 : 4, label };
    if (letter === "v") return { level: before === "(iv)" ? 4 : 3, label };
    if (letter === "x") return { level: before === "(ix)" ? 4 : 3, label };
    return { level: 3, label };
  }
  if ((match = text.match(ROMAN))) return { level: 4, label: `(${(match[1] as string).toLowerCase()})` };
  if (paragraph.style && HEADING_STYLE.test(paragraph.style)) return { level: 1, label: "" };
  if (text.length <= 60 && /[A-Z]/.test(text) && !/[a-z]/.test(text) && CAPITALS_LINE.test(text))
    return { level: 1, label: "" };
  return null;
}

// The ids of the top-level headings, and of the preamble (the first body
// paragraph before any heading).
export function topLevelIds(paragraphs: readonly Paragraph[]): Set<string> {
  const topLevel = new Set<string>();
  const open: number[] = [];
  let previousLabel: string | null = null;
  let seenHeading = false;
  let preambleTaken = false;
  for (const paragraph of paragraphs) {
    const heading = outlineLevel(paragraph, previousLabel);
    if (!heading) {
      if (!seenHeading && !preambleTaken && paragraph.text.trim()) {
        topLevel.add(paragraph.id);
        preambleTaken = true;
      }
      continue;
    }
    seenHeading = true;
    previousLabel = heading.label;
    while (open.length && (open.at(-1) as number) >= heading.level) open.pop();
    if (!open.length) topLevel.add(paragraph.id);
    open.push(heading.level);
  }
  return topLevel;
}

export function sectionBudget(paragraphs: readonly Paragraph[]): number {
  const total = paragraphs.reduce((sum, paragraph) => sum + paragraph.text.length + 8, 0);
  return Math.max(45000, Math.ceil(total / 60));
}

export function splitIntoSections(paragraphs: readonly Paragraph[]): Section[] {
  const budget = sectionBudget(paragraphs);
  const topLevel = topLevelIds(paragraphs);
  const refs = documentRefs(paragraphs);
  const sections: Section[] = [];
  let ids: string[] = [];
  let lines: string[] = [];
  let used = 0;
  const close = () => {
    if (!ids.length) return;
    const body = lines.join("\n");
    sections.push({
      index: sections.length + 1,
      paragraphIds: ids,
      body: refs.size > 0 && hasClauseNumbers(body) ? `${body}\n\n${CLAUSE_NUMBERS_NOTE}` : body,
    });
    ids = [];
    lines = [];
    used = 0;
  };
  for (const paragraph of paragraphs) {
    const line = paragraphLine(paragraph.id, paragraph.text, refs.get(paragraph.id), refs.size > 0);
    const cost = line.length + 1;
    if (ids.length && (used + cost > budget || (topLevel.has(paragraph.id) && used >= 0.6 * budget))) close();
    ids.push(paragraph.id);
    lines.push(line);
    used += cost;
  }
  close();
  return sections;
}
