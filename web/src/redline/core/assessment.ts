// What each of the other side's changes means for the user's client: one
// call over the changed paragraphs, read back as a suggestion per row.
import type { DocumentComment } from "../../document/attachment";
import { reportedRun } from "../../models/reported_run";
import { STOPPED } from "../../models/stream_reader";
import { isRecord, jsonValueIn, listIn, memberOf, wordOf } from "../../models/answer_json";
import { paragraphIdOf } from "../../shell/paragraph_ids";
import { cleanProposedText } from "./proposals";

export type Decision = "accept" | "reject" | "counter";
// A row's answer: one of the decisions, or none yet.
export type Answer = Decision | "undecided";
export type Effect = "hurts" | "neutral" | "helps";

export interface ChangeRow {
  id: string;
  before: string;
  after: string;
  comments: DocumentComment[];
  decision: Answer;
  counter: string;
  touched: boolean;
  effect?: Effect;
  why?: string;
}

export interface Suggestion {
  effect: Effect;
  why: string;
  suggest: Decision;
  counter: string;
}

export const ASSESSMENT_PROMPT = [
  "You are Kestrium, helping an attorney answer the other side's markup of an agreement.",
  "For each changed paragraph you get its id, the text BEFORE their change, the text AFTER it, and any comment they left.",
  "Judge each change from the attorney's client's side. Reply with ONLY a JSON object:",
  '{"changes":[{"id":"p12","effect":"hurts|neutral|helps","why":"one short, plain sentence","suggest":"accept|reject|counter","counter":"the complete paragraph text to propose instead (only when suggest is counter)"}]}',
  "Suggest accept for harmless clean-up and fair changes; reject when the change hurts and the original was fine; counter",
  "when a middle ground protects the client better than either version. A counter must be a whole paragraph, not a fragment.",
  "Never invent facts.",
].join("\n");

// The most rows one assessment reads; the rest are left for the user.
export const ASSESSED_ROWS = 150;

export function rowsText(rows: readonly ChangeRow[]): string {
  return rows
    .map((row) => {
      const lines = [
        `[${row.id}]`,
        `BEFORE: ${row.before || "(new paragraph)"}`,
        `AFTER: ${row.after || "(paragraph deleted)"}`,
      ];
      if (row.comments.length) lines.push(`COMMENT: ${row.comments.map((comment) => comment.text).join(" / ")}`);
      return lines.join("\n");
    })
    .join("\n\n");
}

export function assessmentMessage(name: string, context: string, rows: readonly ChangeRow[]): string {
  return `Document: ${name}${context}\n\nTheir changes:\n\n${rowsText(rows)}`;
}

export const UNREADABLE_ASSESSMENT = "Kestrium's answer couldn't be read.";
export const NONE_JUDGED = "Kestrium's answer didn't judge any of these changes.";

const isJudgement = (entry: Record<string, unknown>) => memberOf(entry, "id") !== undefined;

function isAssessment(value: unknown): boolean {
  if (Array.isArray(value)) return value.every(isRecord);
  return isRecord(value) && (memberOf(value, "changes") !== undefined || isJudgement(value));
}

const EFFECTS = ["hurts", "neutral", "helps", "hurt", "harms", "help", "helpful", "harmful"] as const;
const DECISIONS = [
  "accept",
  "reject",
  "counter",
  "counter-propose",
  "counterpropose",
  "counter-proposal",
  "decline",
] as const;

function effectOf(value: unknown): Effect {
  const word = wordOf(value, EFFECTS);
  if (word === "hurts" || word === "hurt" || word === "harms" || word === "harmful") return "hurts";
  if (word === "helps" || word === "help" || word === "helpful") return "helps";
  return "neutral";
}

function decisionOf(value: unknown): Decision {
  const word = wordOf(value, DECISIONS);
  if (word === "reject" || word === "decline") return "reject";
  if (word !== null && word.startsWith("counter")) return "counter";
  return "accept";
}

// The counsel's view of each change by paragraph id (in any common form);
// null when the answer cannot be read at all. Values are read without case
// or surrounding space ("Reject", " REJECT ").
export function parseAssessment(reply: string): Map<string, Suggestion> | null {
  const value = jsonValueIn(reply, isAssessment);
  if (value === null) return null;
  const suggestions = new Map<string, Suggestion>();
  for (const entry of listIn(value, "changes", isJudgement) ?? []) {
    const id = paragraphIdOf(memberOf(entry, "id"));
    if (id === null) continue;
    const counter = memberOf(entry, "counter");
    const why = memberOf(entry, "why");
    // It goes into the Word file as the paragraph's text.
    const counterText = typeof counter === "string" ? cleanProposedText(counter, id) : "";
    const suggested = decisionOf(memberOf(entry, "suggest"));
    suggestions.set(id, {
      effect: effectOf(memberOf(entry, "effect")),
      why: typeof why === "string" ? why.trim() : "",
      // A counter with nothing to offer is a refusal.
      suggest: suggested === "counter" && !counterText ? "reject" : suggested,
      counter: counterText,
    });
  }
  return suggestions;
}

// Every named row gets the counsel's view of it; its answer is filled in
// only when `fillAnswers` (the user has not asked for a response yet) and
// the user has not answered it.
export function applySuggestions(
  rows: ChangeRow[],
  suggestions: ReadonlyMap<string, Suggestion>,
  fillAnswers: boolean,
): void {
  for (const row of rows) {
    const suggestion = suggestions.get(row.id);
    if (!suggestion) continue;
    row.effect = suggestion.effect;
    row.why = suggestion.why;
    if (fillAnswers && !row.touched) {
      row.decision = suggestion.suggest;
      row.counter = suggestion.counter;
    }
  }
}

export interface Assessment {
  // The number of rows sent.
  sent: number;
  suggestions: Map<string, Suggestion>;
}

// Throws what stopped it. The caller decides whether the result may still land.
export async function assessChanges(name: string, context: string, rows: readonly ChangeRow[]): Promise<Assessment> {
  const sent = rows.slice(0, ASSESSED_ROWS);
  return reportedRun(
    "review",
    8000,
    { system: ASSESSMENT_PROMPT, user: assessmentMessage(name, context, sent) },
    (reply, run) => {
      if (reply.status === "blocked") throw new Error(reply.reason);
      // An account whose time here has ended takes no suggestions.
      if (!run.account.isCurrent()) throw new Error(STOPPED);
      const read = parseAssessment(reply.text);
      if (!read) throw new Error(UNREADABLE_ASSESSMENT);
      // A view of a change it was not shown (beyond the most it reads, or an
      // id a steered answer made up) is no view of it.
      const shown = new Set(sent.map((row) => row.id));
      const suggestions = new Map([...read].filter(([id]) => shown.has(id)));
      // An answer about none of the rows sent (an empty list, or only ids of
      // paragraphs they did not change) would leave every row at Accept
      // under "Suggestions are filled in".
      if (!sent.some((row) => suggestions.has(row.id))) throw new Error(NONE_JUDGED);
      return { sent: sent.length, suggestions };
    },
  );
}
