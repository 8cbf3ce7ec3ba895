// The fixed tasks offered for an attached document, which one suits each
// document type, and the order the More options sheet lists them in.
import type { TileIconName } from "../shell/icons";

export interface Task {
  id: string;
  label: string;
  sub: string;
  icon: TileIconName;
  // Absent for the check that runs on the machine.
  instruction?: string;
  kind: "review" | "draft";
  needsMore?: number;
  local?: boolean;
}

const KEY_DATES_INSTRUCTION = [
  "List every date, deadline and time period in this document that someone must act on or watch: renewals and notice windows, payment dates, option or termination deadlines, cure periods, closing or expiry dates.",
  "Give a short table (When · What happens · Who must act · ¶) in date order, citing paragraph ids in square brackets.",
  'Where a deadline is counted from an event ("30 days after notice"), say so instead of guessing a date.',
  'Then, after the table, add a fenced ```json block: an array of objects {"date":"YYYY-MM-DD","title":"…","note":"…","para":"p12"} for ONLY the deadlines that fall on a fixed calendar date stated or computable from the document.',
  "Use [] if none.",
].join(" ");

export const TASKS: readonly Task[] = [
  {
    id: "keydates",
    icon: "calendar",
    label: "Key dates and deadlines",
    sub: "In date order, ready for your calendar",
    kind: "review",
    instruction: KEY_DATES_INSTRUCTION,
  },
  {
    id: "chronology",
    icon: "timeline",
    label: "Chronology of events",
    sub: "Who did what, when — with the paragraph for each",
    kind: "review",
    instruction:
      "Build a chronology of the events in this material: a table (Date · Event · Who · ¶) in date order, citing paragraph ids in square brackets. Mark uncertain or inferred dates as such. After the table, list any gaps or contradictions between the dates.",
  },
  {
    id: "proofread",
    icon: "clipboardCheck",
    label: "Before you send",
    sub: "Blanks, missing exhibits, names written two ways",
    kind: "review",
    local: true,
  },
  {
    id: "compare",
    icon: "swap",
    label: "Compare the two documents",
    sub: "What's missing, changed or added in the second",
    kind: "review",
    needsMore: 1,
    instruction:
      "Compare Document 2 against Document 1, term by term. Under three headings — ## Missing from Document 2, ## Changed, ## Added in Document 2 — give one bullet per difference with what each says and why it matters to my client, citing paragraph ids from both documents in square brackets. Ignore formatting and numbering differences.",
  },
  {
    id: "sidebyside",
    icon: "table",
    label: "Key terms side by side",
    sub: "One table across all the documents attached",
    kind: "review",
    needsMore: 1,
    instruction:
      'Make one table with a column per document (Doc 1, Doc 2, …) and a row per key term: parties, term and renewal, price or payment, liability cap, indemnity, termination, assignment, governing law, notice. Each cell: a few words plus the paragraph id in square brackets, or "—" if the document is silent. After the table, point out the two or three most important differences.',
  },
  {
    id: "form",
    icon: "copy",
    label: "Use as my form",
    sub: "Draft a new one from this, for a new client or deal",
    kind: "draft",
    instruction:
      "Treat the attached document as my form. Draft a new version for the deal I describe below: keep its structure, clause order, wording and positions; change only what the new deal requires; put anything I haven't told you in [square brackets] so I can fill it in. Then list what you changed and what's still in brackets.",
  },
  {
    id: "covenants",
    icon: "noEntry",
    label: "Restrictive covenants",
    sub: "Non-compete, non-solicit and confidentiality",
    kind: "review",
    instruction:
      "Find every restrictive covenant in this agreement (non-compete, non-solicitation of clients or employees, confidentiality, non-disparagement, invention assignment). For each: what it restricts, for how long, where, and whether it is likely enforceable as written in my state — with what would make it more enforceable or less restrictive. Cite paragraph ids in square brackets.",
  },
  {
    id: "release",
    icon: "openPadlock",
    label: "What the release covers",
    sub: "Who is released, from what, and what's carved out",
    kind: "review",
    instruction:
      "Explain the release in this agreement: who releases whom, which claims (known and unknown), the time period, any carve-outs, any statutory waivers (for example Civil Code §1542 or ADEA/OWBPA requirements), and confidentiality or non-disparagement tied to it. Flag anything broader than my client should give. Cite paragraph ids in square brackets.",
  },
  {
    id: "liability",
    icon: "umbrella",
    label: "Liability and indemnity",
    sub: "Caps, exclusions and who pays for what",
    kind: "review",
    instruction:
      "Set out the risk allocation in this agreement: limitation of liability (caps, what's excluded from the cap), excluded damages, every indemnity (who indemnifies whom, for what, with what procedure), insurance requirements and warranties. Say plainly where my client carries more risk than is usual. Cite paragraph ids in square brackets.",
  },
  {
    id: "license",
    icon: "seal",
    label: "What the license allows",
    sub: "Scope, limits, fees and what happens at the end",
    kind: "review",
    instruction:
      "Explain what this license lets the licensee do and not do: scope, users, territory, term, fees and increases, audit rights, data use, IP ownership, suspension and termination, and what happens to data at the end. Flag anything unusual for my client. Cite paragraph ids in square brackets.",
  },
  {
    id: "control",
    icon: "people",
    label: "Control and exit",
    sub: "Who decides, and how an owner gets out",
    kind: "review",
    instruction:
      "Explain governance and exit under this agreement: who manages, which decisions need consent or a vote, capital calls and dilution, transfer restrictions, rights of first refusal, drag- and tag-along, buy-sell triggers and valuation, and dissolution. Flag what is unfavourable for my client. Cite paragraph ids in square brackets.",
  },
  {
    id: "dpa",
    icon: "database",
    label: "Data duties checklist",
    sub: "What each side must do with personal data",
    kind: "review",
    instruction:
      "Turn this data processing agreement into a checklist of each side's obligations: processing instructions, sub-processors and notice, security measures, breach notice deadline, assistance with requests, audits, international transfers, deletion or return at the end. Flag gaps against what the law usually requires. Cite paragraph ids in square brackets.",
  },
];

export function taskById(id: string): Task | null {
  return TASKS.find((task) => task.id === id) ?? null;
}

const SMART_BY_TYPE: Record<string, string> = {
  lease: "keydates",
  purchase: "keydates",
  loan: "keydates",
  employment: "covenants",
  contractor: "liability",
  msa: "liability",
  settlement: "release",
  license: "license",
  operating: "control",
  dpa: "dpa",
};

export function smartTask(docTypeId: string | null): Task | null {
  const id = docTypeId && Object.hasOwn(SMART_BY_TYPE, docTypeId) ? SMART_BY_TYPE[docTypeId] : undefined;
  return id ? taskById(id) : null;
}

const WITH_EXTRAS = ["compare", "sidebyside", "keydates", "chronology", "proofread", "form"];
const ALONE = ["proofread", "keydates", "chronology", "form", "compare"];

// The tasks as the More options sheet lists them. The smart task leads when
// the document is alone; with extras it is not offered at all, since its
// prompt speaks of one agreement.
export function taskList(extras: number, docTypeId: string | null): Task[] {
  const smart = smartTask(docTypeId);
  const ids = (extras > 0 ? WITH_EXTRAS : ALONE).filter((id) => id !== smart?.id);
  const listed = ids.map((id) => taskById(id)).filter((task): task is Task => task !== null);
  return smart && extras === 0 ? [smart, ...listed] : listed;
}

export const COMPARE_WITH_ANOTHER = {
  label: "Compare with another document",
  sub: "Pick the other version next. See what's missing, changed or added.",
};

// How a task's row reads: one that needs more documents than are attached
// offers to pick them.
export function taskRow(task: Task, extras: number): { label: string; sub: string } {
  return task.needsMore !== undefined && extras < task.needsMore
    ? COMPARE_WITH_ANOTHER
    : { label: task.label, sub: task.sub };
}
