// What each of the other side's changes means for the user's client: one
// call over the changed paragraphs, read back as a suggestion per row.
import type { DocumentComment } from "../../document/attachment";
import { reportedRun } from "../../models/reported_run";
import { STOPPED } from "../../models/stream_reader";
import { jsonObjectIn } from "./proposals";

export type Decision = "accept" | "reject" | "counter";
export type Effect = "hurts" | "neutral" | "helps";

export interface ChangeRow {
  id: string;
  before: string;
  after: string;
  comments: DocumentComment[];
  decision: Decision;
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

export function parseAssessment(reply: string): Map<string, Suggestion> {
  const suggestions = new Map<string, Suggestion>();
  const object = jsonObjectIn(reply);
  if (!object || !Array.isArray(object.changes)) return suggestions;
  for (const entry of object.changes as unknown[]) {
    if (!entry || typeof entry !== "object") continue;
    const { id, effect, why, suggest, counter } = entry as Record<string, unknown>;
    if (typeof id !== "string") continue;
    const counterText = typeof counter === "string" ? counter.trim() : "";
    const suggested: Decision = suggest === "reject" || suggest === "counter" ? suggest : "accept";
    suggestions.set(id, {
      effect: effect === "hurts" || effect === "helps" ? effect : "neutral",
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
      return { sent: sent.length, suggestions: parseAssessment(reply.text) };
    },
  );
}
