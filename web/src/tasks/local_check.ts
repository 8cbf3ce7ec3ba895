// "Before you send": a mechanical check of a draft that runs on the machine
// and sends nothing: blanks, missing exhibits, names written two ways,
// doubled or unused definitions, impossible dates and doubled words.
import { counted } from "../shell/counted";

export interface CheckedParagraph {
  id: string;
  text: string;
}

export const LOCAL_GROUPS = [
  "Blanks still to fill",
  "Exhibits or schedules mentioned but not attached",
  "Names written more than one way",
  "Defined terms",
  "Dates that don't exist",
  "Doubled words",
] as const;

export type LocalGroup = (typeof LOCAL_GROUPS)[number];

export interface LocalFinding {
  group: LocalGroup;
  // Markdown.
  text: string;
  // Distinct, at most six.
  paras: string[];
}

const MAX_PARAS = 6;

const BLANKS =
  /_{3,}|\[\s*_*\s*\]|\[\s*(?:insert|name|date|amount|address|●|•|\*+|x{2,}|tbd|tbc|placeholder|client|party|company)[^\]]{0,40}\]|\bTBD\b|\bTBC\b|\[●\]|<<[^>]{0,40}>>|\{\{[^}]{0,40}\}\}/gi;
const EXHIBITS = /\b(Exhibit|Schedule|Annex|Appendix|Attachment|Addendum)\s+([A-Z]|\d{1,2}(?:\.\d+)?)\b/g;
const DEFINITIONS =
  /\(\s*(?:the\s+|each\s+a\s+|each,?\s+an?\s+|together,?\s+the\s+|collectively,?\s+the\s+|hereinafter\s+(?:the\s+)?)?["“]([A-Z][A-Za-z0-9'’\- ]{1,40}?)["”]\s*\)|["“]([A-Z][A-Za-z0-9'’\- ]{1,40}?)["”]\s+(?:means|shall mean|has the meaning|refers to|includes)\b/g;
const DATES =
  /\b(January|February|March|April|May|June|July|August|September|October|November|December)\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})\b/g;
const DOUBLED = /\b([A-Za-z]{2,})\s+\1\b/gi;
const DOUBLING_ALLOWED = new Set(["that", "had", "is"]);
const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

// Document text inside an answer is shown as written: the characters
// Markdown would take as formatting (a blank of underscores would otherwise
// turn into emphasis or a rule) are escaped.
export function literal(text: string): string {
  return text.replace(/[\\`*_[\]<>{}#|~!]/g, (c) => `\\${c}`);
}

function shortened(text: string): string {
  return text.length > 60 ? `${text.slice(0, 57)}…` : text;
}

function quoted(text: string): string {
  return `“${literal(shortened(text))}”`;
}

// Findings of one group in order of first appearance, with the paragraphs
// each was seen in.
class Collector {
  private readonly seen = new Map<string, { paras: string[]; count: number }>();

  add(key: string, para: string): void {
    const entry = this.seen.get(key) ?? { paras: [], count: 0 };
    entry.count += 1;
    if (!entry.paras.includes(para)) entry.paras.push(para);
    this.seen.set(key, entry);
  }

  entries(): [string, { paras: string[]; count: number }][] {
    return [...this.seen];
  }
}

function finding(group: LocalGroup, text: string, paras: string[]): LocalFinding {
  return { group, text, paras: paras.slice(0, MAX_PARAS) };
}

function blanks(paragraphs: readonly CheckedParagraph[]): LocalFinding[] {
  const found = new Collector();
  for (const p of paragraphs) for (const match of p.text.matchAll(BLANKS)) found.add(match[0], p.id);
  return found
    .entries()
    .map(([text, { paras, count }]) =>
      finding(
        "Blanks still to fill",
        `${quoted(text)} is still in the draft${count > 1 ? ` (${count} places)` : ""}.`,
        paras,
      ),
    );
}

function startsWithKey(text: string, key: string): boolean {
  const start = text.trim().toLowerCase();
  return start.startsWith(key.toLowerCase()) && !/^\w/.test(start.slice(key.length));
}

function exhibits(paragraphs: readonly CheckedParagraph[]): LocalFinding[] {
  const found = new Collector();
  for (const p of paragraphs) for (const match of p.text.matchAll(EXHIBITS)) found.add(`${match[1]} ${match[2]}`, p.id);
  const titles = paragraphs.filter((p) => p.text.length < 120);
  return found
    .entries()
    .filter(([key]) => !titles.some((p) => startsWithKey(p.text, key)))
    .map(([key, { paras }]) =>
      finding(
        "Exhibits or schedules mentioned but not attached",
        `${literal(key)} is mentioned, but no page titled “${literal(key)}” is in the document.`,
        paras,
      ),
    );
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function wordsOf(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((w) => w.replace(/\.+$/, ""))
    .filter(Boolean);
}

function isPrefix(shorter: string[], longer: string[]): boolean {
  return shorter.length <= longer.length && shorter.every((w, i) => w === longer[i]);
}

function names(paragraphs: readonly CheckedParagraph[], partyNames: readonly string[]): LocalFinding[] {
  const whole = paragraphs.map((p) => p.text).join("\n");
  const found = new Collector();
  const nameOf = new Map<string, string>();
  for (const name of partyNames) {
    if (name.trim().split(/\s+/).length < 2) continue;
    const first = (name.trim().split(/\s+/)[0] ?? "").replace(/[^\w&'-]/g, "");
    if (first.length < 3 || ["the", "a", "an"].includes(first.toLowerCase())) continue;
    if (!whole.includes(name)) continue;
    const pattern = new RegExp(`\\b${escapeRegExp(first)}(?:[ ,]+[A-Z][\\w.&'-]*){0,3}`, "g");
    const nameWords = wordsOf(name);
    for (const p of paragraphs) {
      for (const match of p.text.matchAll(pattern)) {
        const variant = match[0].replace(/[\s,.]+$/, "");
        const variantWords = wordsOf(variant);
        if (variantWords.length < 2 || variant === name) continue;
        if (isPrefix(variantWords, nameWords) || isPrefix(nameWords, variantWords)) continue;
        found.add(variant, p.id);
        if (!nameOf.has(variant)) nameOf.set(variant, name);
      }
    }
  }
  return found
    .entries()
    .map(([variant, { paras }]) =>
      finding(
        "Names written more than one way",
        `${quoted(variant)} — elsewhere it's ${quoted(nameOf.get(variant) ?? "")}.`,
        paras,
      ),
    );
}

// Whole-word uses, counting the possessive ("the Tenant's", "the Services'")
// and hyphenated compounds ("Services-related", "post-Closing"): a term used
// only in those forms is used all the same.
function occurrences(text: string, term: string): number {
  return [...text.matchAll(new RegExp(`(?<![\\w'’])${escapeRegExp(term)}(?=['’]s\\b|['’](?!\\w)|[^\\w'’]|$)`, "g"))]
    .length;
}

function definitions(paragraphs: readonly CheckedParagraph[]): LocalFinding[] {
  const whole = paragraphs.map((p) => p.text).join("\n");
  const defined = new Collector();
  for (const p of paragraphs) {
    for (const match of p.text.matchAll(DEFINITIONS)) {
      const term = match[1] ?? match[2];
      if (term) defined.add(term, p.id);
    }
  }
  const findings: LocalFinding[] = [];
  for (const [term, { paras }] of defined.entries()) {
    if (paras.length > 1) findings.push(finding("Defined terms", `${quoted(term)} is defined more than once.`, paras));
    if (occurrences(whole, term) <= 1)
      findings.push(finding("Defined terms", `${quoted(term)} is defined but never used.`, paras));
  }
  return findings;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function impossibleDates(paragraphs: readonly CheckedParagraph[]): LocalFinding[] {
  const found = new Collector();
  for (const p of paragraphs) {
    for (const match of p.text.matchAll(DATES)) {
      const month = MONTHS.indexOf(match[1] ?? "") + 1;
      const day = Number(match[2]);
      if (day < 1 || day > daysInMonth(Number(match[3]), month)) found.add(match[0], p.id);
    }
  }
  return found
    .entries()
    .map(([text, { paras }]) => finding("Dates that don't exist", `${literal(text)} isn't a real date.`, paras));
}

function doubledWords(paragraphs: readonly CheckedParagraph[]): LocalFinding[] {
  const found = new Collector();
  for (const p of paragraphs) {
    for (const match of p.text.matchAll(DOUBLED)) {
      if (!DOUBLING_ALLOWED.has((match[1] ?? "").toLowerCase())) found.add(match[0], p.id);
    }
  }
  return found.entries().map(([text, { paras }]) => finding("Doubled words", quoted(text), paras));
}

// partyNames: the parties the document names, as found when it was attached.
export function localCheck(
  paragraphs: readonly CheckedParagraph[],
  partyNames: readonly string[] = [],
): LocalFinding[] {
  return [
    ...blanks(paragraphs),
    ...exhibits(paragraphs),
    ...names(paragraphs, partyNames),
    ...definitions(paragraphs),
    ...impossibleDates(paragraphs),
    ...doubledWords(paragraphs),
  ];
}

// The answer in the phone build's words; `wording` turns the fixed sentences
// into the platform's words and never touches the document's own text.
export function localCheckAnswer(
  findings: readonly LocalFinding[],
  paragraphCount: number,
  wording: (text: string) => string = (t) => t,
): string {
  if (!findings.length) {
    return [
      "## Nothing to fix",
      `I checked all ${paragraphCount} paragraphs for blanks, missing exhibits, names written two ways, unused or doubled definitions, impossible dates and doubled words. None found.`,
      wording("This is a mechanical check. It doesn't judge the terms themselves — tap **Review risks** for that."),
    ].join("\n\n");
  }
  const n = findings.length;
  const blocks = [
    wording(`I found **${counted(n, "thing")} to check** before this goes out. Tap a ¶ to see the paragraph.`),
  ];
  for (const group of LOCAL_GROUPS) {
    const inGroup = findings.filter((f) => f.group === group);
    if (!inGroup.length) continue;
    blocks.push(
      `## ${group}\n${inGroup.map((f) => `- ${f.text} ${f.paras.map((id) => `[${id}]`).join(" ")}`.trimEnd()).join("\n")}`,
    );
  }
  blocks.push(wording("This is a mechanical check, done on this phone. It doesn't judge the terms themselves."));
  return blocks.join("\n\n");
}
