// Reads a review's Markdown back into issues by severity, playbook marks and
// questions for the client, so the user can tick issues to redline.
import { citationsIn } from "../shell/paragraph_ids";

export type Severity = "must" | "should" | "note";
export type PlaybookMark = "match" | "fallback" | "off";

export interface ReviewIssue {
  severity: Severity;
  title: string;
  detail: string;
  paras: string[];
  checked: boolean;
}

export interface PlaybookItem {
  mark: PlaybookMark;
  topic: string;
  detail: string;
  paras: string[];
}

export interface ParsedReview {
  intro: string;
  issues: ReviewIssue[];
  playbook: PlaybookItem[];
  questions: string[];
  rest: string;
}

export const SEVERITY_LABELS: Record<Severity, string> = {
  must: "Must fix",
  should: "Should negotiate",
  note: "Worth noting",
};
export const MARK_LABELS: Record<PlaybookMark, string> = {
  match: "Matches your position",
  fallback: "Within your fallback",
  off: "Off your playbook",
};

// Every pattern here runs on the model's text, so none may backtrack on a
// long line: each is anchored with bounded or non-overlapping repeats, and
// the heading is read by hand.
const ITEM = /^ ?(?:[-*+•–—]|\d{1,3}[.)])[ \t]+/;
// The lead words, bare or in bold ("Off playbook:", "**Off playbook:**").
const LEAD_WORDS = "matches|match|within fallback|fallback|off playbook|off";
const PLAYBOOK_LEAD = new RegExp(
  `^(?:(?:\\*\\*|__)[ \\t]*(${LEAD_WORDS})[ \\t]*(?::[ \\t]*)?(?:\\*\\*|__)|(${LEAD_WORDS}))[ \\t]*(?::[ \\t]*)?`,
  "i",
);
const BOLD_LEAD = /^\*\*([^*\n]{1,200})\*\*[ \t]*(?:[:.—–-][ \t]*)?/;
// A line that is only a bold phrase, which models use as a heading.
const BOLD_HEADING = /^\*\*([^*\n]{1,80})\*\*:?$/;
const FENCE = /^ {0,3}(?:```|~~~)/;
// "None identified.", "No issues found", "Nothing to note", "N/A".
const NOTHING =
  /^(?:none|no issues?|no concerns?|nothing|n\/a)(?: (?:identified|found|noted|to (?:note|report|flag)|of note|in this (?:section|category)))?[.!]?$/i;

type Kind = "playbook" | "questions" | Severity | null;

// The text of a Markdown heading line ("## Must fix ##"), or null.
function headingText(line: string): string | null {
  let level = 0;
  while (level < line.length && line[level] === "#") level++;
  if (level < 1 || level > 4) return null;
  const after = line[level];
  if (after !== " " && after !== "\t") return null;
  let end = line.length;
  while (end > level && (line[end - 1] === " " || line[end - 1] === "\t" || line[end - 1] === "\r")) end--;
  while (end > level && line[end - 1] === "#") end--;
  const text = line.slice(level, end).trim();
  return text || null;
}

function kindOf(heading: string): Kind {
  const text = heading.toLowerCase().replace(/\*\*|__/g, "");
  if (text.includes("playbook")) return "playbook";
  if (text.includes("question")) return "questions";
  // "High-level summary", "Overview", "Next steps": not a group of issues,
  // unless the heading names a group too ("Summary of must-fix issues").
  if (
    /summary|overview|conclusion|next steps|recommendation|background|introduction/.test(text) &&
    !/\bmust\b|critical|negotiat|\bshould\b|worth noting|minor/.test(text)
  )
    return null;
  if (/\bmust\b|critical|\bhigh\b|severe|serious|red flags?/.test(text)) return "must";
  if (/negotiat|\bshould\b|medium|moderate/.test(text)) return "should";
  if (/not(e|ing)|minor|\blow\b|other/.test(text)) return "note";
  return null;
}

function citations(text: string): string[] {
  return citationsIn(text).flatMap((found) => found.ids);
}

function withoutCitations(text: string): string {
  let out = "";
  let done = 0;
  for (const found of citationsIn(text)) {
    out += text.slice(done, found.index);
    done = found.index + found.length;
  }
  return out + text.slice(done);
}

function splitTitle(item: string): { title: string; detail: string } {
  const bold = item.match(BOLD_LEAD);
  if (bold) {
    return { title: (bold[1] as string).replace(/[:.]$/, "").trim(), detail: item.slice(bold[0].length).trim() };
  }
  const title = withoutCitations(item)
    .replace(/\*\*/g, "")
    .replace(/\s{2,}/g, " ")
    .replace(/ ([.,;:])/g, "$1")
    .trim()
    .replace(/[.:;—]$/, "");
  return {
    title,
    detail: citations(item)
      .map((id) => `[${id}]`)
      .join(" "),
  };
}

// "- None identified." and its like say a group is empty; they are not issues.
function saysNothing(item: string): boolean {
  const plain = item.replace(/\*\*|__/g, "").trim();
  return plain.length <= 60 && NOTHING.test(plain);
}

// Reads a review line by line, so a streamed answer can be shown as far as
// its complete lines go. Each line is looked at once; an item is read when
// the next one (or a heading, or the end) shows it is whole, so only the
// last item of the open section is still growing.
export class ReviewReader {
  private readonly intro: string[] = [];
  private readonly rest: string[] = [];
  private readonly found: Findings = { issues: [], playbook: [], questions: [] };
  private inSection = false;
  private kind: Kind = null;
  // The open section's last item, still taking continuation lines.
  private item: string | null = null;
  // Whether a blank line came after the last item: an unindented line then
  // is a closing remark, not more of that item.
  private blankAfterItem = false;
  private inFence = false;
  // What the last view showed of the growing item (its length then, and the
  // list its reading went to), and of the opening and the rest.
  private growing: { length: number; shown: Exclude<Kind, null> | null } = { length: 0, shown: null };
  private introShown = { lines: 0, text: "" };
  private restShown = { lines: 0, text: "" };

  line(raw: string): void {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    // A fenced block is kept as it is, away from the items.
    if (FENCE.test(line)) {
      this.inFence = !this.inFence;
      (this.inSection ? this.rest : this.intro).push(line);
      this.blankAfterItem = true;
      return;
    }
    if (this.inFence) {
      (this.inSection ? this.rest : this.intro).push(line);
      return;
    }
    const heading = headingText(line) ?? boldHeading(line);
    if (heading !== null) {
      this.closeItem();
      this.inSection = true;
      this.kind = kindOf(heading);
      if (this.kind === null) this.rest.push(line);
      this.blankAfterItem = false;
      return;
    }
    if (!this.inSection) {
      this.intro.push(line);
    } else if (this.kind === null) {
      this.rest.push(line);
    } else if (ITEM.test(line)) {
      this.closeItem();
      this.item = line.replace(ITEM, "");
      this.blankAfterItem = false;
    } else if (!line.trim()) {
      if (this.item !== null) this.blankAfterItem = true;
    } else if (this.item !== null && !(this.blankAfterItem && !/^[ \t]/.test(line))) {
      this.item += `\n${line}`;
    } else {
      this.rest.push(line);
    }
  }

  // The review as far as the lines read so far go, the growing item read as
  // it stands. Its lists are the reader's own, to be read and not changed;
  // a view is asked for at most once a frame, so it costs no more than what
  // it shows: a long growing item is read again only when it has doubled.
  view(): ParsedReview {
    this.readGrowingItem();
    if (this.introShown.lines !== this.intro.length) {
      this.introShown = { lines: this.intro.length, text: this.intro.join("\n").trim() };
    }
    if (this.restShown.lines !== this.rest.length) {
      this.restShown = { lines: this.rest.length, text: this.rest.join("\n").trim() };
    }
    return { intro: this.introShown.text, ...this.found, rest: this.restShown.text };
  }

  // The whole review once every line is read: nothing unless it found an
  // issue or a playbook mark.
  result(): ParsedReview | null {
    this.closeItem();
    const view = this.view();
    return view.issues.length || view.playbook.length ? view : null;
  }

  private closeItem(): void {
    this.dropGrowingItem();
    if (this.item !== null && this.kind !== null) readItem(this.item, this.kind, this.found);
    this.item = null;
  }

  private readGrowingItem(): void {
    if (this.item === null || this.kind === null) return;
    const length = this.item.length;
    if (length === this.growing.length) return;
    if (this.growing.length && length > GROWING_ITEM_READ && length < 2 * this.growing.length) return;
    this.dropGrowingItem();
    const before = listsLength(this.found);
    readItem(this.item, this.kind, this.found);
    this.growing = { length, shown: listsLength(this.found) > before ? this.kind : null };
  }

  // The growing item's reading is always the last entry of its list.
  private dropGrowingItem(): void {
    const shown = this.growing.shown;
    if (shown === "questions") this.found.questions.pop();
    else if (shown === "playbook") this.found.playbook.pop();
    else if (shown !== null) this.found.issues.pop();
    this.growing = { length: 0, shown: null };
  }
}

// Up to this many characters a growing item is read again whenever it grows.
const GROWING_ITEM_READ = 4096;

function listsLength(found: Findings): number {
  return found.issues.length + found.playbook.length + found.questions.length;
}

type Findings = Pick<ParsedReview, "issues" | "playbook" | "questions">;

function readItem(raw: string, kind: Exclude<Kind, null>, into: Findings): void {
  const item = raw.trim();
  if (!item || saysNothing(item)) return;
  if (kind === "questions") {
    into.questions.push(item.replace(/\*\*/g, ""));
  } else if (kind === "playbook") {
    const lead = item.match(PLAYBOOK_LEAD);
    if (!lead) return;
    const word = (lead[1] ?? lead[2] ?? "").toLowerCase();
    const mark: PlaybookMark = word.startsWith("match") ? "match" : word.includes("fallback") ? "fallback" : "off";
    const { title, detail } = splitTitle(item.slice(lead[0].length));
    into.playbook.push({ mark, topic: title, detail, paras: citations(item) });
  } else {
    const { title, detail } = splitTitle(item);
    into.issues.push({ severity: kind, title, detail, paras: citations(item), checked: kind !== "note" });
  }
}

export function parseReview(markdown: string): ParsedReview | null {
  const reader = new ReviewReader();
  for (const line of markdown.split("\n")) reader.line(line);
  return reader.result();
}

// A bold-only line names a group only when it is one of the review's own
// groups; any other bold line is text.
function boldHeading(line: string): string | null {
  const bold = BOLD_HEADING.exec(line.trim());
  if (!bold) return null;
  const text = (bold[1] as string).trim();
  return kindOf(text) !== null ? text : null;
}

export function fixListFor(review: ParsedReview): string {
  const ticked = review.issues.filter((issue) => issue.checked);
  return [
    "Fix only these issues from my review, and leave everything else as it is:",
    ...ticked.map((issue, i) => `${i + 1}. ${issue.title}: ${issue.detail}`),
  ].join("\n");
}
