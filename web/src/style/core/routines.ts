// Routines: requests the user saves to run again with one click, and the
// kinds of request the client recognises as worth saving after the second
// time (eight presets, or a mix of legal vocabulary).
import { stored } from "../../shell/stored_data";

export interface WorkflowCandidate {
  // A preset id, or "custom:" and up to four vocabulary words.
  key: string;
  title: string;
  subtitle: string;
  instruction: string;
  needsDoc: boolean;
}

export interface Routine {
  id: string;
  title: string;
  subtitle: string;
  instruction: string;
  needsDoc: boolean;
  created: string;
}

interface Preset extends WorkflowCandidate {
  pattern: RegExp;
}

// Checked in this order; the first that matches names the request.
export const PRESETS: readonly Preset[] = [
  {
    key: "demand-letter",
    title: "Demand & cure letter",
    subtitle: "Facts, breach or statutory basis, cure deadline, and reservation of rights",
    needsDoc: false,
    pattern: /\b(demand letter|cease and desist|notice of (default|breach)|cure (notice|letter)|pre-?suit demand)\b/i,
    instruction:
      "Draft a formal, firm demand letter setting out [key facts], the contractual or legal obligation breached, a [number]-day cure deadline for [$ amount / action required], and a full reservation of my client's rights and remedies.",
  },
  {
    key: "chronology",
    title: "Fact & medical chronology",
    subtitle: "Dated timeline table with source paragraph citations and gaps flagged",
    needsDoc: true,
    pattern:
      /\b(chronology|timeline of (events|facts)|medical chronology|deposition (summary|timeline)|fact timeline)\b/i,
    instruction:
      "Build a chronological table (Date · Event · Key person/party · Source ¶) of every material event in this document, citing paragraph ids in square brackets. Flag approximate dates, missing links, or contradictions at the end.",
  },
  {
    key: "discovery",
    title: "Discovery & deficiency review",
    subtitle: "Draft objections/responses or flag evasive answers for a deficiency letter",
    needsDoc: true,
    pattern:
      /\b(interrogator(y|ies)|requests? for production|requests? for admission|\bRFP\b|\bRFA\b|discovery (response|objection|deficien|request)|meet and confer)\b/i,
    instruction:
      "Analyze these discovery items one by one: identify overbroad, vague, privilege-implicating, or evasive points, suggest tailored responses or deficiency arguments, and cite paragraph ids in square brackets.",
  },
  {
    key: "client-advisory",
    title: "Plain-English client advisory",
    subtitle: "Bottom line first, key risks in plain language, and decisions needed",
    needsDoc: false,
    pattern:
      /\b(client (memo|note|update|email|advisory)|explain to (my |the )?client|in plain english for (my |the )?client|letter to (my |the )?client)\b/i,
    instruction:
      "Write a clear, calm note to my client explaining the bottom line in two sentences, the 3–5 points that matter most in plain non-lawyer English, and the specific decisions I need from them next.",
  },
  {
    key: "counsel-reply",
    title: "Opposing-counsel response",
    subtitle: "Courteous, firm point-by-point pushback ready for email",
    needsDoc: false,
    pattern: /\b(opposing counsel|counterparty('s)? counsel|push ?back email|negotiation reply|respond to counsel)\b/i,
    instruction:
      "Draft a concise, courteous, firm email to opposing counsel responding point by point, holding our core positions while offering practical compromises where appropriate. Start with a Subject line.",
  },
  {
    key: "motion-outline",
    title: "Motion or brief outline",
    subtitle: "Issue statement, governing standard, structured argument headings, and authorities to verify",
    needsDoc: false,
    pattern:
      /\b(motion to (dismiss|compel|strike|stay)|summary judgment|memorandum of law|brief outline|argument outline|pleading)\b/i,
    instruction:
      "Draft a structured legal outline covering: (1) Relief requested, (2) Applicable legal standard, (3) Numbered argument points tied to the record facts (citing paragraph ids where attached), and (4) Specific state/federal authorities I should verify.",
  },
  {
    key: "estate-trust",
    title: "Estate & fiduciary checklist",
    subtitle: "Fiduciaries, distributions, tax/trust powers, and execution formalities",
    needsDoc: true,
    pattern:
      /\b(last will|revocable trust|living trust|power of attorney|health ?care surrogate|probate|beneficiar(y|ies)|executor|trustee)\b/i,
    instruction:
      "Examine this estate or fiduciary document and map: fiduciaries and successors, dispositive provisions and contingencies, fiduciary powers/limitations, tax or creditor clauses, and state execution/witness formalities to confirm. Cite paragraph ids.",
  },
  {
    key: "closing-title",
    title: "Title & closing checklist",
    subtitle: "Title exceptions, liens, survey/legal-description match, and closing contingencies",
    needsDoc: true,
    pattern:
      /\b(title (commitment|report|policy|exception)|closing statement|settlement statement|earnest money|deed|easement|encumbrance|survey)\b/i,
    instruction:
      "Examine this real-estate / closing document and list: parties and property description, uninsured title exceptions or liens, contingency and notice deadlines, remedies/earnest-money exposure, and missing schedules. Cite paragraph ids.",
  },
];

export const VOCABULARY: ReadonlySet<string> = new Set(
  (
    "abstract affidavit amendment arbitration audit board breach bylaws cap checklist chronology claim clause " +
    "closing collection commission compare complaint compliance confidentiality consent contract covenant cure " +
    "damages deadline declaration default demand deposition disclosure discovery dispute draft easement employment " +
    "escrow estate eviction exhibit extract fee fiduciary foreclosure garnishment governance guaranty hipaa " +
    "indemnity injunction intake interrogatories ip lease letter liability license lien litigation loan matrix " +
    "mediation memo merger motion nda negligence noncompete nonsolicit notice objection obligation operating " +
    "opinion outline petition pleading policy probate release remedy renewal reply resolution retainer " +
    "retaliation rewrite risk schedule settlement severance statute sublease subpoena summarize summary table " +
    "termination timeline title trademark trust valuation waiver warranty will witness"
  ).split(" "),
);

const ACTION_WORDS: ReadonlySet<string> = new Set([
  "draft",
  "extract",
  "summarize",
  "compare",
  "rewrite",
  "outline",
  "audit",
]);
// Words that say how, not what: left out of a routine's name and subject.
const MANNER_WORDS: ReadonlySet<string> = new Set([...ACTION_WORDS, "table", "checklist"]);

// The questions the home actions ask when nothing is typed.
const DEFAULT_QUESTIONS: ReadonlySet<string> = new Set([
  "Review this document and tell me what I should worry about.",
  "Summarize this in plain language.",
  "Review this document.",
  "Review this.",
]);

const SHORTEST_REQUEST = 12;
const SHORTEST_CUSTOM = 28;
const MAX_KEY_WORDS = 4;
const MAX_TITLE_WORDS = 3;

function vocabularyIn(text: string): string[] {
  const words = text.toLowerCase().match(/[a-z]{2,}/g) ?? [];
  return [...new Set(words.filter((word) => VOCABULARY.has(word)))].sort();
}

function titleWord(word: string): string {
  return word === "nda" || word === "ip" ? word.toUpperCase() : word;
}

function customCandidate(words: readonly string[], hasAttachment: boolean): WorkflowCandidate {
  const subjects = words.filter((word) => !MANNER_WORDS.has(word));
  const titled = (subjects.length ? subjects : words).slice(0, MAX_TITLE_WORDS).map(titleWord);
  const covering = (subjects.length ? subjects : words).join(", ");
  let instruction: string;
  if (hasAttachment) {
    const tabled =
      words.includes("table") || words.includes("matrix") ? ", organize every finding into a clear table," : ",";
    instruction = `Examine this document focusing on ${covering}${tabled} and cite exact paragraph ids in square brackets.`;
  } else if (words.some((word) => word === "draft" || word === "letter" || word === "memo")) {
    instruction = `Draft a clear, structured ${covering} covering [party / matter details] and flagging any [open items] in square brackets.`;
  } else {
    instruction = `Prepare a structured analysis covering ${covering} for [matter details], noting key issues and open questions.`;
  }
  return {
    key: `custom:${words.slice(0, MAX_KEY_WORDS).join("-")}`,
    title: `Custom ${titled.join(" · ")} routine`,
    subtitle: hasAttachment ? "Runs your saved checklist on a document" : "Pre-fills your saved template on Home",
    instruction,
    needsDoc: hasAttachment,
  };
}

export function routineCandidate(text: string, kind: string, hasAttachment: boolean): WorkflowCandidate | null {
  const request = text.trim();
  if (kind === "redline" || request.length < SHORTEST_REQUEST || DEFAULT_QUESTIONS.has(request)) return null;
  const preset = PRESETS.find((entry) => entry.pattern.test(request));
  if (preset) {
    const { pattern: _pattern, ...candidate } = preset;
    return candidate;
  }
  if (request.length < SHORTEST_CUSTOM) return null;
  const words = vocabularyIn(request);
  return words.length >= 2 ? customCandidate(words, hasAttachment) : null;
}

function asRoutine(value: unknown): Routine | null {
  if (typeof value !== "object" || value === null) return null;
  const { id, title, subtitle, instruction, needsDoc, created } = value as Record<string, unknown>;
  if (typeof id !== "string" || typeof title !== "string" || typeof instruction !== "string") return null;
  return {
    id,
    title,
    subtitle: typeof subtitle === "string" ? subtitle : "",
    instruction,
    needsDoc: needsDoc === true,
    created: typeof created === "string" ? created : "",
  };
}

// Newest first.
export function routines(): Routine[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(stored.routines.name) ?? "[]");
    return Array.isArray(value) ? value.flatMap((entry) => asRoutine(entry) ?? []) : [];
  } catch {
    return [];
  }
}

function saveRoutines(list: readonly Routine[]): void {
  try {
    localStorage.setItem(stored.routines.name, JSON.stringify(list));
  } catch {
    // A routine that could not be kept is asked for again next time.
  }
}

export function saveRoutine(routine: Omit<Routine, "created"> & { created?: string }): void {
  const entry: Routine = { ...routine, created: routine.created || new Date().toISOString() };
  saveRoutines([entry, ...routines().filter((known) => known.id !== routine.id)]);
}

export function removeRoutine(id: string): void {
  saveRoutines(routines().filter((routine) => routine.id !== id));
}
