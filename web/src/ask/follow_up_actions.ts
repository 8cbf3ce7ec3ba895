// What else can be done with a matter's document from its answer: the same
// jobs home offers for a dropped file, asked as follow-ups on the thread, so
// the file never has to be dropped again. Only the jobs that apply to this
// document and this answer are offered.
import type { Thread, Turn } from "../matters/threads";
import type { CoverNoteChange } from "../tasks/cover_note_prompts";

export const REVIEW_QUESTION = "Review this document and tell me what I should worry about.";
export const SUMMARY_QUESTION = "Summarize this in plain language.";

export type FollowUpAction = "review" | "summary" | "keydates" | "counsel" | "client";

// A matter reopened from the history may have lost its document's text (a
// history written by an older version, or damaged): then there is nothing to
// work on.
function readableDocument(thread: Thread): boolean {
  const attachment = thread.attachment;
  return (
    attachment !== null &&
    typeof attachment === "object" &&
    attachment.kind !== "text" &&
    Array.isArray(attachment.paragraphs) &&
    attachment.paragraphs.length > 0
  );
}

// The thread's latest redline, when the user still keeps some of its
// changes. A later redline that keeps none is where the matter stands: a
// cover note for an earlier one would describe changes no longer proposed.
export function keptRedline(thread: Thread): Turn | null {
  const latest = [...thread.turns].reverse().find((turn) => turn.kind === "redline" && turn.answer);
  return latest && (latest.changes ?? []).some((change) => change.keep) ? latest : null;
}

export function followUpActions(thread: Thread | null): FollowUpAction[] {
  const turn = thread?.turns.at(-1);
  if (!thread || !turn?.answer || !readableDocument(thread)) return [];
  const actions: FollowUpAction[] = [];
  if (!turn.review) actions.push("review");
  if (turn.question !== SUMMARY_QUESTION) actions.push("summary");
  if (turn.dates === undefined) actions.push("keydates");
  if (keptRedline(thread)) actions.push("counsel", "client");
  return actions;
}

// The kept changes of that redline as a cover note lists them.
export function keptChangesForNote(thread: Thread, turn: Turn): CoverNoteChange[] {
  const paragraphs = thread.attachment?.paragraphs ?? [];
  return (turn.changes ?? [])
    .filter((change) => change.keep)
    .map((change) => ({
      para: change.id,
      before: paragraphs.find((paragraph) => paragraph.id === change.id)?.text ?? "",
      after: change.text,
      reason: change.reason,
    }));
}
