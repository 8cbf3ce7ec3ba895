// Reads a review's Markdown back into issues by severity, playbook marks and
// questions for the client, so the user can tick issues to redline.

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

const CITATION = /\[(pg\d+-p\d+|p\d+|d\d+-p\d+|d\d+-pg\d+-p\d+)\]/g;
const HEADING = /^#{1,4}\s+(.+?)\s*#*\s*$/;
const ITEM = /^\s{0,1}(?:[-*+]|\d+[.)])\s+/;
const PLAYBOOK_LEAD = /^(Matches|Match|Within fallback|Fallback|Off playbook|Off)\s*:?\s*/i;
const BOLD_LEAD = /^\*\*(.+?)\*\*\s*[:.—–-]?\s*/;

type Kind = "playbook" | "questions" | Severity | null;

function kindOf(heading: string): Kind {
  const text = heading.toLowerCase();
  if (text.includes("playbook")) return "playbook";
  if (text.includes("question")) return "questions";
  if (/must|critical|high/.test(text)) return "must";
  if (/negotiat|should|medium/.test(text)) return "should";
  if (/not(e|ing)|minor|low|other/.test(text)) return "note";
  return null;
}

function citations(text: string): string[] {
  return [...text.matchAll(CITATION)].map((match) => match[1] as string);
}

function splitTitle(item: string): { title: string; detail: string } {
  const bold = item.match(BOLD_LEAD);
  if (bold) {
    return { title: (bold[1] as string).replace(/[:.]$/, "").trim(), detail: item.slice(bold[0].length).trim() };
  }
  const title = item
    .replace(CITATION, "")
    .replace(/\*\*/g, "")
    .replace(/\s+([.,;:])/g, "$1")
    .replace(/\s{2,}/g, " ")
    .trim()
    .replace(/[.:;—]$/, "");
  return {
    title,
    detail: citations(item)
      .map((id) => `[${id}]`)
      .join(" "),
  };
}

export function parseReview(markdown: string): ParsedReview | null {
  const lines = markdown.split(/\r?\n/);
  const intro: string[] = [];
  const rest: string[] = [];
  const result: ParsedReview = { intro: "", issues: [], playbook: [], questions: [], rest: "" };
  let inSection = false;
  let kind: Kind = null;
  let items: string[] = [];

  const finishSection = () => {
    if (!inSection || kind === null) return;
    for (const raw of items) {
      const item = raw.trim();
      if (!item) continue;
      if (kind === "questions") {
        result.questions.push(item.replace(/\*\*/g, ""));
      } else if (kind === "playbook") {
        const lead = item.match(PLAYBOOK_LEAD);
        if (!lead) continue;
        const word = (lead[1] as string).toLowerCase();
        const mark: PlaybookMark = word.startsWith("match") ? "match" : word.includes("fallback") ? "fallback" : "off";
        const { title, detail } = splitTitle(item.slice(lead[0].length));
        result.playbook.push({ mark, topic: title, detail, paras: citations(item) });
      } else {
        const { title, detail } = splitTitle(item);
        result.issues.push({ severity: kind, title, detail, paras: citations(item), checked: kind !== "note" });
      }
    }
    items = [];
  };

  for (const line of lines) {
    const heading = line.match(HEADING);
    if (heading) {
      finishSection();
      inSection = true;
      kind = kindOf(heading[1] as string);
      if (kind === null) rest.push(line);
      continue;
    }
    if (!inSection) {
      intro.push(line);
    } else if (kind === null) {
      rest.push(line);
    } else if (ITEM.test(line)) {
      items.push(line.replace(ITEM, ""));
    } else if (line.trim()) {
      if (items.length) items[items.length - 1] += `\n${line}`;
      else rest.push(line);
    }
  }
  finishSection();

  result.intro = intro.join("\n").trim();
  result.rest = rest.join("\n").trim();
  return result.issues.length || result.playbook.length ? result : null;
}

export function fixListFor(review: ParsedReview): string {
  const ticked = review.issues.filter((issue) => issue.checked);
  return [
    "Fix only these issues from my review, and leave everything else as it is:",
    ...ticked.map((issue, i) => `${i + 1}. ${issue.title}: ${issue.detail}`),
  ].join("\n");
}
